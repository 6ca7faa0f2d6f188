// Folder src/jobs/: runs, their stops and slots (RunTable), cancellation, the cancellable async
// lock. May include core/ only, so that process/ above it can stop a run on a token.
//
// A cancellation request for one job: a flag that, once set, stays set, a wait that a coroutine
// can race against its own work, and actions run at the moment of the cancel (a supervised run
// kills its program with one). Any thread may cancel; any number of coroutines may wait, each
// resumed on its own executor. A wait or an action that starts after the flag is set completes
// at once, so no cancel can fall between a look at the flag and the start of a wait.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace reelhold {

class CancelToken {
  public:
    CancelToken() = default;
    CancelToken(const CancelToken&) = delete;
    CancelToken& operator=(const CancelToken&) = delete;

    // Sets the flag and resumes every wait. Harmless when already cancelled.
    void cancel();
    bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Completes once cancel() has been called (at once when it already has been). The wait
    // itself can be cancelled through Asio's per-operation cancellation (as `a || b` of the
    // awaitable operators does to the loser); it then throws asio's operation_aborted.
    asio::awaitable<void> wait();

    // Runs its action on cancel() until dropped (see on_cancel).
    class Registration {
      public:
        Registration(CancelToken& token, std::uint64_t id) : token_(&token), id_(id) {}
        ~Registration() {
            if (token_ && id_ != 0) token_->remove_waiter(id_);
        }
        Registration(Registration&& other) noexcept
            : token_(std::exchange(other.token_, nullptr)), id_(other.id_) {}
        Registration& operator=(Registration&&) = delete;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

      private:
        CancelToken* token_;
        std::uint64_t id_;  // 0: the action has run already
    };

    // Runs `action` once, on the thread that calls cancel() (at once, on this thread, when the
    // token is cancelled already), unless the registration is dropped first. An action that
    // cancel() has taken may still be running as the registration is dropped, so it owns what
    // it touches. It must be quick and must not throw. The token outlives the registration.
    [[nodiscard]] Registration on_cancel(std::function<void()> action);

  private:
    void remove_waiter(std::uint64_t id);

    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::uint64_t next_waiter_ = 0;                                         // guarded by mutex_
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters_;  // guarded by mutex_
};

using CancelHandle = std::shared_ptr<CancelToken>;

inline CancelHandle make_cancel_handle() { return std::make_shared<CancelToken>(); }

}  // namespace reelhold
