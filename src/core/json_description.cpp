/*
 * Names a value by its JSON type for a type error, and quotes the value itself only for strings
 * and numbers.
 */
#include "core/json_description.hpp"

namespace reelhold {

std::string describe_json_value(const nlohmann::ordered_json& value) {
    switch (value.type()) {
        case nlohmann::ordered_json::value_t::null:
            return "null";
        case nlohmann::ordered_json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case nlohmann::ordered_json::value_t::string:
            // dump() adds the quotes and escapes, so a string holding a newline still shows on one
            // line.
            return "the string " + value.dump();
        case nlohmann::ordered_json::value_t::number_integer:
        case nlohmann::ordered_json::value_t::number_unsigned:
        case nlohmann::ordered_json::value_t::number_float:
            return "the number " + value.dump();
        case nlohmann::ordered_json::value_t::array:
            return "an array";
        case nlohmann::ordered_json::value_t::object:
            return "an object";
        default:
            return "an unsupported value";
    }
}

}  // namespace reelhold
