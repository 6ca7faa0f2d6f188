#include "process/process_events.hpp"

#include <asio/experimental/as_tuple.hpp>

namespace reelhold {

EventReceiver::EventReceiver(asio::any_io_executor executor)
    : channel_(std::make_shared<Channel>(executor, 256)) {}

EventReceiver::~EventReceiver() {
    // Unblocks a watcher that is still trying to hand over a line.
    channel_->close();
}

asio::awaitable<std::optional<ProcessEvent>> EventReceiver::recv() {
    while (ready_.empty()) {
        if (finished_) co_return std::nullopt;
        auto [ec, batch] =
            co_await channel_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) {
            // A cancelled wait (a run abandoned by its caller) may be followed by another: the
            // program's end has still to be read. Anything else means nothing more will come.
            if (ec != asio::error::operation_aborted) finished_ = true;
            co_return std::nullopt;
        }
        for (auto& event : batch) ready_.push_back(std::move(event));
    }
    ProcessEvent event = std::move(ready_.front());
    ready_.pop_front();
    if (event.kind == ProcessEvent::Kind::Terminated) {
        finished_ = true;
        ready_.clear();
    }
    co_return event;
}

}  // namespace reelhold
