// UTF-8 helpers: lossy decoding, and trimming and collapsing of Unicode white space.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The code point of the UTF-8 sequence at `i`, advancing `i` past it; nothing (and `i` left
// where it was) when no valid sequence starts there.
std::optional<char32_t> decode_utf8_at(std::string_view text, std::size_t& i);

// Removes the characters of the Unicode White_Space property from both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when the text is empty or holds only Unicode white space.
inline bool is_blank(std::string_view text) { return trim_unicode_whitespace(text).empty(); }

// The words of the text (the runs of characters outside the Unicode White_Space property) joined
// with one space: no white space at either end, and each inner run of it became one space.
// A byte that is not valid UTF-8 counts as part of a word.
std::string collapse_unicode_whitespace(std::string_view text);

// Two or more of A-Z, a-z, 0-9, '_' at the start, then ':' or ',': the shape of "file:", "http:"
// and similar prefixes that must never be taken for a local name.
bool has_scheme_prefix(std::string_view text);

}  // namespace reelhold
