// The metadata lookup: one yt-dlp run that describes a page address without downloading it, and
// the mapping of yt-dlp's JSON document onto the record the page shows. The mapping never fails:
// a value of an unexpected type counts as absent, and an unusable format or playlist entry is
// left out.
#pragma once

#include <asio.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/runtime.hpp"

namespace reelhold {

// The page's VideoMetadata record (keys in the page's order) for yt-dlp's document about `url`.
nlohmann::ordered_json video_metadata_from_document(const nlohmann::json& document,
                                                    const std::string& url);

// yt-dlp's arguments for a lookup: `base`, the lookup flags, then "--" and the address.
std::vector<std::string> ytdlp_metadata_args(std::vector<std::string> base, const std::string& url);

// Checks the address, runs yt-dlp to its end and answers the record. Throws AppError.
asio::awaitable<nlohmann::ordered_json> fetch_metadata(Runtime& runtime, std::string url);

}  // namespace reelhold
