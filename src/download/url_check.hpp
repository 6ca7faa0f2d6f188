// The check every page address passes before it reaches yt-dlp: it must parse as an absolute
// web address (the browser's URL parsing rules) with the scheme http or https and a host, and
// hold no NUL byte anywhere. Only the verdict is used: the address goes on exactly as the caller
// wrote it.
#pragma once

#include <string_view>

namespace reelhold {

// Throws AppError (InvalidUrl) "Invalid URL. Only http and https URLs are supported."
void validate_download_url(std::string_view text);

}  // namespace reelhold
