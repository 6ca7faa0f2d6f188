// The download folder: the user's Downloads folder by default, and the folder a download uses
// when the page names none.
#pragma once

#include <filesystem>
#include <string_view>

namespace reelhold {

class AllowedRoots;
class Dirs;

// The home folder `dirs` names joined with "Downloads"; the relative "Downloads" when no home
// folder is known. Nothing is checked or created.
std::filesystem::path default_output_folder(const Dirs& dirs);

// The `outputFolder` setting (`setting`, the caller reads it) when it names an approved, existing
// folder; otherwise the default
// Downloads folder, created when missing and approved. Answers the canonical folder; throws
// AppError (Io with the system's text when the folder cannot be created, SettingsError when it
// cannot be approved). The setting itself is left alone.
std::filesystem::path resolve_output_folder(std::string_view setting, AllowedRoots& roots,
                                            const Dirs& dirs);

}  // namespace reelhold
