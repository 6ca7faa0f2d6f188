// The path gate: every path that arrives as text from the page passes one of these checks
// before a file is read, written or opened, or handed to an external program. A path is let
// through only when, with symbolic links and dot components resolved, it lies inside one of
// the approved folders. Callers go on with the canonical path a check answers, never the text.
//
// The checks take a snapshot of the approved folders (AllowedRoots::approved_roots_snapshot)
// and hold no lock while they touch the file system. Each throws AppError on its first failure.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace reelhold {

using RootList = std::vector<std::filesystem::path>;

// Refuses texts that are not plain local paths: empty, a leading '-', "://", a NUL byte, or a
// scheme-like prefix ("file:", "ab:"). Io "Not a local file path".
void check_local_path(std::string_view text);

// True when `path` equals `root` or lies below it, compared component by component (/a/bc is not
// inside /a/b). Both are expected in canonical form.
bool is_inside_root(const std::filesystem::path& path, const std::filesystem::path& root);
bool is_inside_roots(const std::filesystem::path& path, const RootList& roots);

// Io "That location is outside your download folders. Choose a folder with "Save to…" in
// Reelhold first."
AppError outside_roots_error();

// A download folder goes into yt-dlp's output template, where "$NAME" and "${NAME}" are
// replaced from the environment and could lead the file out of the folder. When the text holds
// "$" before a letter, '_' or '{', throws Io "yt-dlp can't save into a folder whose path contains
// "<reference>": <folder>", the reference being the first such "$" with the letters, digits and
// '_' after it, or "${" through the closing brace (the rest of the text when none follows).
void check_no_variable_reference(std::string_view folder_text);

// An existing regular file inside an approved folder; answers its canonical path.
std::filesystem::path validate_existing_file_in_roots(std::string_view text, const RootList& roots);

// An existing folder inside an approved folder; answers its canonical path.
std::filesystem::path validate_folder_in_roots(std::string_view text, const RootList& roots);

// A place where a new media, subtitle, text or image file may be written: an absolute path
// without "..", a plain file name with an allowed extension, in an approved folder, and either
// free or (with `overwrite`) an existing regular file. Answers the canonical folder joined with
// the file name; nothing is created.
std::filesystem::path validate_new_output_file(std::string_view text, const RootList& roots,
                                               bool overwrite);

// The file name's extension, ASCII letters compared lower-cased, is one of the media, subtitle,
// text and image types the application writes or reads.
bool has_allowed_media_extension(const std::filesystem::path& path);

}  // namespace reelhold
