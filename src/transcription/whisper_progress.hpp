// whisper-cli's progress lines on its error output ("whisper_print_progress_callback: progress =
// 45%" with --print-progress), read as a whole percent.
#pragma once

#include <optional>
#include <string_view>

namespace reelhold {

// The percent after the line's last "progress", "=" and a whole number of at most 100 followed
// directly by "%"; nothing for any other line ("12.5%", "12 %", "progress: 12%", "150%").
std::optional<double> parse_whisper_progress(std::string_view line);

}  // namespace reelhold
