// DownloadQueue: every download entry and what runs for it, under one lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace reelhold {

class DownloadQueue {
public:
    std::uint32_t max_concurrency() const {
        std::lock_guard lock(mutex_);
        return max_concurrency_;
    }
    // Never below 1.
    void set_max_concurrency(std::uint32_t n) {
        std::lock_guard lock(mutex_);
        max_concurrency_ = n == 0 ? 1 : n;
    }

private:
    mutable std::mutex mutex_;
    std::uint32_t max_concurrency_ = 3;
};

}  // namespace reelhold
