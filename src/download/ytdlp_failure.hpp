// A failed yt-dlp run as the page sees it: its error output classified, or, when it printed
// nothing, how it ended.
#pragma once

#include "core/app_error.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {

AppError ytdlp_failure(const RunEnd& end);

// The error output yt-dlp left, as the classifier reads it: each line decoded and trimmed,
// blank lines left out.
std::string ytdlp_error_text(const RunEnd& end);

}  // namespace reelhold
