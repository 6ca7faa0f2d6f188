/*
 * Keeps one download's running byte count and reports its whole percentage only when that value
 * changes.
 */
#include "update/download_percent.hpp"

#include <algorithm>
#include <limits>

namespace reelhold {

std::optional<std::uint32_t> DownloadPercent::on_chunk(std::uint64_t length,
                                                       std::optional<std::uint64_t> total) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    received_ = length > kMax - received_ ? kMax : received_ + length;
    std::uint32_t percent = 0;
    if (total && *total > 0) {
        std::uint64_t scaled = received_ > kMax / 100 ? kMax : received_ * 100;
        // For example 512 of 1024 bytes gives 51200 / 1024 = 50; the first call always reports,
        // even 0, because last_ starts empty.
        percent = static_cast<std::uint32_t>(std::min<std::uint64_t>(scaled / *total, 100));
    }
    if (last_ == percent) return std::nullopt;
    last_ = percent;
    return percent;
}

}  // namespace reelhold
