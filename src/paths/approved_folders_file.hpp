// approved-folders.json: one JSON array of the canonical paths of the approved folders, in the
// order they were approved, written with a two-space indent.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhold {

// The list as the file holds it. A path that is not valid UTF-8 cannot be a JSON string and is
// left out (it stays approved for this run only); every other entry is written unchanged.
std::string format_approved_folders(const std::vector<std::filesystem::path>& roots);

// The strings of the file, or nothing when the text is not exactly one JSON array of strings
// (a byte-order mark, another value, or anything after the array fails it).
std::optional<std::vector<std::string>> parse_approved_folders(std::string_view text);

}  // namespace reelhold
