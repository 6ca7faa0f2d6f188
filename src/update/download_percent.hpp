// The whole-number percentage of a download, told only when it changes: 0 while the total is
// unknown or 0, else received × 100 / total (the product saturating, the result at most 100).
//
// Thread safety: none; one download's chunks arrive one at a time.
#pragma once

#include <cstdint>
#include <optional>

namespace reelhold {

class DownloadPercent {
  public:
    // Adds a chunk; answers the percentage when it is the first or differs from the last told.
    std::optional<std::uint32_t> on_chunk(std::uint64_t length, std::optional<std::uint64_t> total);

  private:
    std::uint64_t received_ = 0;
    std::optional<std::uint32_t> last_;
};

}  // namespace reelhold
