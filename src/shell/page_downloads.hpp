// Where the page's downloads go: into the user's downloads folder, under the name the page
// suggests, never over an existing file. Main thread only.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/dirs.hpp"

typedef struct _WebKitDownload WebKitDownload;

namespace reelhold {

// The user's downloads folder: the XDG download folder, else "Downloads" in the home folder;
// nothing when neither is known.
std::optional<std::filesystem::path> user_download_folder(const Dirs& dirs);

// Takes charge of a download that has just started: once its suggested name is known it is
// written to a free name in `folder`, which is created when missing.
void save_download_into(WebKitDownload* download, const std::filesystem::path& folder);

}  // namespace reelhold
