// The download folder: the user's Downloads folder by default, and the folder a download uses
// when the page names none. Also how paths become the texts that commands answer.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

class AllowedRoots;
class SettingsStore;

// The home folder joined with "Downloads"; the relative "Downloads" without a home folder.
// Nothing is checked or created.
std::filesystem::path default_output_folder();

// A path as UTF-8 text, each invalid byte sequence replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

// The `outputFolder` setting when it names an approved, existing folder; otherwise the default
// Downloads folder, created when missing and approved. Answers the canonical folder; throws
// AppError (Io with the system's text when the folder cannot be created, SettingsError when it
// cannot be approved). The setting itself is left alone.
std::filesystem::path resolve_output_folder(const SettingsStore& store, AllowedRoots& roots);

}  // namespace reelhold
