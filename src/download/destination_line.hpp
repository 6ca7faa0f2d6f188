// The file yt-dlp is writing, merging, converting or moving, read from one of its output lines.
// Only the text is read: whether the path exists and where it lies is the worker's decision.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

std::optional<std::string> parse_destination_line(std::string_view line);

// The file a "[download] Destination: …" line says this run is downloading now (not one found
// already downloaded, nor the target of a conversion).
std::optional<std::string> parse_download_destination(std::string_view line);

}  // namespace reelhold
