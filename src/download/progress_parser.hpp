// Reading yt-dlp's progress output: the figures of a progress line, sizes with IEC units, and
// the display texts of a speed and a remaining time. Pure functions; the patterns are compiled
// once and shared by every download.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

struct ProgressInfo {
    std::optional<double> percent;
    std::optional<std::string> speed;
    std::optional<std::string> eta;
    std::optional<std::uint64_t> downloaded;
    std::optional<std::uint64_t> total;

    bool operator==(const ProgressInfo&) const = default;
};

// A "download:{...}" JSON line, else yt-dlp's own "[download]" line with or without speed and
// remaining time; nothing for any other line.
std::optional<ProgressInfo> parse_progress_line(std::string_view line);

// "10.00MiB", "1.5KiB", "2GiB" (powers of 1024) or a plain byte count "512B".
std::optional<std::uint64_t> parse_size(std::string_view text);

// "1.4MiB/s", "976.6KiB/s", "999B/s".
std::string format_speed(double bytes_per_second);

// "01:05", "01:00:00", "100:00:00".
std::string format_eta(double seconds);

}  // namespace reelhold
