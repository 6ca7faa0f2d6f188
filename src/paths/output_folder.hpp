// The default download folder and path texts.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

// The home folder joined with "Downloads"; the relative "Downloads" without a home folder.
std::filesystem::path default_output_folder();

// A path as UTF-8 text, each invalid byte sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

}  // namespace reelhold
