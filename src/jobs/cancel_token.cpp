#include "jobs/cancel_token.hpp"

#include <utility>

namespace reelhold {
namespace {

// Completes a parked wait exactly once, whichever of cancel() and an aborted wait comes first.
template <class Handler>
struct ParkedWait {
    explicit ParkedWait(Handler h) : handler(std::move(h)) {}
    std::mutex mutex;
    std::optional<Handler> handler;

    void complete(asio::error_code ec) {
        std::optional<Handler> taken;
        {
            std::lock_guard lock(mutex);
            if (handler) {
                taken.emplace(std::move(*handler));
                handler.reset();
            }
        }
        if (!taken) return;
        auto executor = asio::get_associated_executor(*taken);
        asio::post(executor, [h = std::move(*taken), ec]() mutable {
            // The operation is over: its cancellation handler must not outlive it.
            asio::get_associated_cancellation_slot(h).clear();
            std::move(h)(ec);
        });
    }
};

}  // namespace

void CancelToken::cancel() {
    std::vector<std::pair<std::uint64_t, std::function<void()>>> waiters;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
        waiters.swap(waiters_);
    }
    for (auto& [id, wake] : waiters) wake();
}

void CancelToken::remove_waiter(std::uint64_t id) {
    std::function<void()> dropped;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
        if (it->first == id) {
            dropped = std::move(it->second);
            waiters_.erase(it);
            return;
        }
    }
}

asio::awaitable<void> CancelToken::wait() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(asio::error_code)>(
        [this](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto parked = std::make_shared<ParkedWait<Handler>>(std::move(handler));
            std::uint64_t id = 0;
            {
                std::lock_guard lock(mutex_);
                if (!cancelled_.load(std::memory_order_acquire)) {
                    id = ++next_waiter_;
                    waiters_.emplace_back(id, [parked] { parked->complete({}); });
                } else {
                    parked->complete({});
                    return;
                }
            }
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
