// The yt-dlp command lines: the base flags every download and metadata lookup starts with, and
// the whole argument list of one download. The address always comes last, after "--", so an
// address that begins with "-" is never read as an option.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "download/download_item.hpp"

namespace reelhold {

// Flags that keep yt-dlp from reading configuration, plugins, batch files or updates, and that
// hand it the deno beside the executable when there is one.
std::vector<std::string> ytdlp_base_args();

// The same list for an executable at `exe`.
std::vector<std::string> ytdlp_base_args_for(const std::filesystem::path& exe);

// Throws the AppError of format_selector when the job's format is refused.
std::vector<std::string> ytdlp_download_args(const DownloadJob& job, std::vector<std::string> base,
                                             const std::filesystem::path& ffmpeg);

}  // namespace reelhold
