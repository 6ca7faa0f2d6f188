// A look at JSON text before it is parsed: how deeply its arrays and objects nest. The parser and
// every copy of a parsed value recurse once per level, so a message nested tens of thousands of
// levels deep would end the process on a stack overflow; such text is refused unparsed.
#pragma once

#include <cstddef>
#include <string_view>

namespace reelhold {

// Arrays and objects a message may nest; every command's arguments stay far below it.
inline constexpr std::size_t kMaxJsonNesting = 256;

// True when no array or object in `text` lies deeper than `limit` levels. Brackets inside
// strings do not count. The text is not otherwise checked: the parser does that.
bool json_nesting_within(std::string_view text, std::size_t limit = kMaxJsonNesting);

}  // namespace reelhold
