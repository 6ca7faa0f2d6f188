# Build step: writes a C++ source defining `std::string_view FUNCTION()` that answers the bytes of
# INPUT exactly (a byte array, so no text in the file can end a string literal early).
# Needs INPUT, OUTPUT and FUNCTION (may be qualified by a namespace, e.g. reelhold::name).
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n    " bytes "${bytes}")
string(REGEX MATCH "^(.*)::([^:]+)$" qualified "${FUNCTION}")
if(qualified)
  set(open "namespace ${CMAKE_MATCH_1} {")
  set(close "}")
  set(name "${CMAKE_MATCH_2}")
else()
  set(open "")
  set(close "")
  set(name "${FUNCTION}")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT} at build time; do not edit.
#include <string_view>

${open}
std::string_view ${name}();
std::string_view ${name}() {
    static constexpr char bytes[] = {
    ${bytes}'\\0'};
    return std::string_view(bytes, ${size});
}
${close}
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
