// What a watched program reports, in order: its lines on each stream, a failure to read them,
// and its end, last. The watcher's thread sends them in batches over a channel; the receiver
// hands them to one coroutine one at a time.
//
// Thread safety: one receiver, used by one coroutine at a time; the channel is thread-safe.
#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace reelhold {

struct ProcessEvent {
    enum class Kind { Stdout, Stderr, Error, Terminated };
    Kind kind;
    std::string text;           // a line (without its line end) or an error text
    std::optional<int> code;    // Terminated: the exit code, absent after a signal
    std::optional<int> signal;  // Terminated: the signal that ended the program
};

class EventReceiver {
  public:
    // Events travel in batches (all the lines of one read), which keeps busy output cheap.
    using Channel =
        asio::experimental::concurrent_channel<void(asio::error_code, std::vector<ProcessEvent>)>;
    explicit EventReceiver(asio::any_io_executor executor);
    ~EventReceiver();

    // The next event, or nothing once the terminated event has been received.
    asio::awaitable<std::optional<ProcessEvent>> recv();

    std::shared_ptr<Channel> channel() const { return channel_; }

  private:
    std::shared_ptr<Channel> channel_;
    std::deque<ProcessEvent> ready_;
    bool finished_ = false;
};

}  // namespace reelhold
