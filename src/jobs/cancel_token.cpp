/*
 * Implements the token on one mutex-guarded list of id-tagged wake actions. cancel() sets the flag
 * and swaps the list out under the lock, then runs the actions outside it. on_cancel() and wait()
 * add an action only while the flag is still unset under that same lock, and otherwise act at
 * once. remove_waiter() takes one entry out by id, for a dropped Registration or a wait cancelled
 * through its slot.
 */
#include "jobs/cancel_token.hpp"

#include <utility>

#include "jobs/parked_handler.hpp"

namespace reelhold {

void CancelToken::cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters;
    {
        std::lock_guard lock(mutex_);
        // The flag is set under the lock, so no registration or wait can be added after the swap.
        // exchange makes a repeated cancel return without running anything.
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        waiters.swap(waiters_);
    }
    // The actions run outside the lock, so one that drops a registration (remove_waiter) cannot
    // deadlock on the non-recursive mutex.
    for (auto& [id, wake] : waiters) wake();
}

void CancelToken::remove_waiter(std::uint64_t id) {
    std::function<void()> dropped;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->first == id) {
            dropped = std::move(it->second);
            waiters_.erase(it);
            // Ids are unique, so the first match ends the search. An id that cancel() has already
            // taken away is not found, and nothing happens.
            return;
        }
    }
}

CancelToken::Registration CancelToken::on_cancel(std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_.load(std::memory_order_acquire)) {
            // Pre-increment starts ids at 1, leaving 0 free to mean that the action has run.
            const std::uint64_t id = ++next_waiter_;
            waiters_.emplace_back(id, std::move(action));
            return Registration(*this, id);
        }
    }
    // The action runs without the lock. Id 0 makes the registration's destructor remove nothing.
    action();
    return Registration(*this, 0);
}

asio::awaitable<void> CancelToken::wait() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(asio::error_code)>(
        [this](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto parked = std::make_shared<ParkedHandler<Handler>>(std::move(handler));
            std::uint64_t id = 0;
            {
                std::lock_guard lock(mutex_);
                if (!cancelled_.load(std::memory_order_acquire)) {
                    id = ++next_waiter_;
                    // ParkedHandler completes only once, so this wake and the slot's cancellation
                    // can both fire harmlessly.
                    waiters_.emplace_back(id, [parked] { parked->complete({}); });
                } else {
                    parked->complete({});
                    return;
                }
            }
            // A cancel that lands between the unlock and this assign has already completed the
            // handler. The slot's later call then finds no entry and completes nothing.
            if (slot.is_connected()) {
                slot.assign([this, parked, id](asio::cancellation_type) {
                    remove_waiter(id);
                    parked->complete(asio::error::operation_aborted);
                });
            }
        },
        asio::use_awaitable);
}

}  // namespace reelhold
