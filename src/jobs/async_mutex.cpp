#include "jobs/async_mutex.hpp"

#include <asio/experimental/awaitable_operators.hpp>
#include <variant>

#include "jobs/parked_handler.hpp"

namespace reelhold {
namespace {

asio::awaitable<std::optional<AsyncMutex::Guard>> race(AsyncMutex& lock, CancelToken& cancel) {
    using namespace asio::experimental::awaitable_operators;
    asio::awaitable<AsyncMutex::Guard> locking = lock.lock();
    asio::awaitable<void> cancelling = cancel.wait();
    auto racing = std::move(locking) || std::move(cancelling);
    // A hold that the losing wait was granted all the same is in the loser's result, which the
    // race destroys, and so releases.
    std::variant<AsyncMutex::Guard, std::monostate> first = co_await std::move(racing);
    if (first.index() == 1) co_return std::nullopt;
    co_return std::optional<AsyncMutex::Guard>(std::move(std::get<0>(first)));
}

}  // namespace

void AsyncMutex::release() noexcept {
    std::function<void()> grant;  // called after the lock
    {
        std::lock_guard lock(mutex_);
        if (line_.empty()) {
            held_ = false;
            return;
        }
        grant = std::move(line_.front().second);
        line_.pop_front();
    }
    grant();
}

bool AsyncMutex::withdraw(std::uint64_t id) {
    std::function<void()> dropped;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    for (auto it = line_.begin(); it != line_.end(); ++it) {
        if (it->first == id) {
            dropped = std::move(it->second);
            line_.erase(it);
            return true;
        }
    }
    return false;
}

asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
    co_await asio::async_initiate<decltype(asio::use_awaitable), void(asio::error_code)>(
        [this](auto handler) {
            using Handler = decltype(handler);
            auto slot = asio::get_associated_cancellation_slot(handler);
            auto parked = std::make_shared<ParkedHandler<Handler>>(std::move(handler));
            std::lock_guard lock(mutex_);
            if (!held_) {
                held_ = true;
                parked->complete({});
                return;
            }
            const std::uint64_t id = ++next_waiter_;
            // Assigned before the wait can be granted, so the grant's completion, which clears
            // the slot, always comes after.
            if (slot.is_connected()) {
                slot.assign([this, parked, id](asio::cancellation_type) {
                    if (withdraw(id)) parked->complete(asio::error::operation_aborted);
                });
            }
            line_.emplace_back(id, [parked] { parked->complete({}); });
        },
        asio::use_awaitable);
    co_return Guard(*this);
}

asio::awaitable<std::optional<AsyncMutex::Guard>> AsyncMutex::lock_unless_cancelled(
    CancelToken& cancel) {
    // Asio's per-operation cancellation is not thread-safe: the two waits, the cancel the winner
    // sends the loser and their completions must not run on two threads at once. A strand keeps
    // them in turn.
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    asio::awaitable<std::optional<Guard>> racing = race(*this, cancel);
    std::optional<Guard> held =
        co_await asio::co_spawn(strand, std::move(racing), asio::use_awaitable);
    co_return held;
}

}  // namespace reelhold
