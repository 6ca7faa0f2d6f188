// The body of an error reply as text to show: decoded by the charset its Content-Type names and
// kept short, since an error page can be of any size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reelhold {

// A byte-order mark at the start decides the encoding (UTF-8, UTF-16LE or UTF-16BE) and is
// dropped; otherwise the `charset` parameter of `content_type` does, through iconv; UTF-8 when
// there is none or it is not one this system knows. Bytes that do not decode become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// The text when it has at most `max_chars` characters (code points), else its first `max_chars`
// characters followed by "…".
std::string shorten_text(std::string text, std::size_t max_chars);

}  // namespace reelhold
