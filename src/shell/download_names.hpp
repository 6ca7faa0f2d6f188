// The names the page's downloads are saved under: the name the page suggests, made into a plain
// file name that stays inside the downloads folder, and numbered when it is taken. Pure
// functions, except `free_download_path`, which looks at the folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace reelhold {

// The longest file name the file systems we save to accept, in bytes.
inline constexpr std::size_t kMaxDownloadNameBytes = 255;

// A plain file name from a suggested one: "/" and control characters (NUL included) become "_",
// leading dots are dropped (so nothing is hidden, and "." and ".." are gone), an empty result
// becomes "download" and a bare extension "download.ext" (".md" → "download.md"), and a name
// too long for the file system is shortened before its extension, on a character boundary.
std::string sanitize_download_name(std::string_view suggested);

// `name` for n = 0; otherwise " (n)" put before the extension, the part from the last dot on
// ("Notes (1).md", "archive.tar (1).gz", "README (1)"). The result is shortened like a sanitised
// name when the number makes it too long.
std::string numbered_download_name(std::string_view name, unsigned long n);

// The first of `name`, "name (1)", "name (2)"… that does not exist in `folder` (a dangling
// symbolic link counts as existing). `name` must be a sanitised name.
std::filesystem::path free_download_path(const std::filesystem::path& folder,
                                         std::string_view name);

}  // namespace reelhold
