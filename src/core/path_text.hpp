// How a path becomes the text that commands answer and events carry: its bytes as UTF-8, so a
// file name that is not valid UTF-8 still gives valid text.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

// A path as UTF-8 text, each invalid byte sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace reelhold
