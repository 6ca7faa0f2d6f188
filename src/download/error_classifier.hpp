// Turns yt-dlp's error output into the AppError the page shows: the common failures become
// fixed sentences, network trouble and everything else keep the engine's own words.
#pragma once

#include <string_view>

#include "core/app_error.hpp"

namespace reelhold {

AppError classify_ytdlp_error(std::string_view text);

}  // namespace reelhold
