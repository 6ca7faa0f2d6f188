// An asynchronous mutex for jobs: a waiting coroutine holds no thread, waiters are served oldest
// first, and a wait can be raced against the job's cancel token (the model downloads take turns
// under one).
//
// Thread safety: any coroutine on any executor may lock; a Guard may be released from any thread.
// One mutex guards the holder flag and the waiters and is never held while a waiter is resumed;
// a waiter is resumed on its own executor, never inside the release.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "jobs/cancel_token.hpp"

namespace reelhold {

class AsyncMutex {
  public:
    // Held while it lives; moving it hands the hold on. A default-made one holds nothing.
    class Guard {
      public:
        Guard() noexcept = default;
        explicit Guard(AsyncMutex& lock) : lock_(&lock) {}
        ~Guard() {
            if (lock_) lock_->release();
        }
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

      private:
        AsyncMutex* lock_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // Completes holding the lock. Cancelled through Asio's per-operation cancellation while it
    // waits, it throws operation_aborted and holds nothing.
    asio::awaitable<Guard> lock();

    // The wait for the lock raced against `cancel`: nothing when the cancel came first. When both
    // complete at once, a hold granted to the losing wait is released, never lost.
    asio::awaitable<std::optional<Guard>> lock_unless_cancelled(CancelToken& cancel);

  private:
    // Hands the hold to the oldest waiter, or frees the lock when nobody waits.
    void release() noexcept;
    // Takes a waiter out of the line; false when it has already been handed the hold.
    bool withdraw(std::uint64_t id);

    std::mutex mutex_;
    bool held_ = false;                                                 // guarded by mutex_
    std::uint64_t next_waiter_ = 0;                                     // guarded by mutex_
    std::deque<std::pair<std::uint64_t, std::function<void()>>> line_;  // guarded by mutex_
};

}  // namespace reelhold
