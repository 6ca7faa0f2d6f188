// A completion handler parked by an asynchronous wait of our own (a cancel token's wait, an
// async mutex's), completed exactly once by whichever comes first: the event it waits
// for or the wait's own cancellation. Completion posts the handler to its executor, never runs
// it inline, and clears its cancellation slot first, as an operation that is over must.
//
// Thread safety: complete() may be called from any thread, any number of times.
#pragma once

#include <asio.hpp>
#include <mutex>
#include <optional>
#include <utility>

namespace reelhold {

template <class Handler>
class ParkedHandler {
  public:
    explicit ParkedHandler(Handler handler) : handler_(std::move(handler)) {}

    void complete(asio::error_code ec) {
        std::optional<Handler> taken;
        {
            std::lock_guard lock(mutex_);
            if (handler_) {
                taken.emplace(std::move(*handler_));
                handler_.reset();
            }
        }
        if (!taken) return;
        auto executor = asio::get_associated_executor(*taken);
        asio::post(executor, [h = std::move(*taken), ec]() mutable {
            asio::get_associated_cancellation_slot(h).clear();
            std::move(h)(ec);
        });
    }

  private:
    std::mutex mutex_;
    std::optional<Handler> handler_;
};

}  // namespace reelhold
