// The one ordered queue of everything the native side sends the page: command answers and
// events, from any thread. It is flushed on the main thread, one message per script run, so the
// page finishes handling one message (and the promise callbacks it starts) before the next.
// Until the page's document says it is ready, messages wait in the queue; an answer to a call
// of a document that has since gone is dropped.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/dispatcher.hpp"

namespace reelhold {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
  public:
    // Runs one message (JSON text) in the page; main thread only.
    using Deliver = std::function<void(const std::string& message)>;

    // Any thread.
    void post_event(const std::string& name, nlohmann::ordered_json payload);
    // The answer to a call of `document`.
    void post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id, Answer answer);
    void post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id, bool ok,
                     nlohmann::ordered_json value) {
        post_answer(document, call_id, Answer{ok, std::move(value)});
    }

    // Main thread: a document is ready to receive, or the current one is going away.
    void open(std::uint64_t document, Deliver deliver);
    void close();

  private:
    struct Item {
        std::optional<std::uint64_t> document;  // set for answers
        std::string message;
    };
    void push(Item item);
    void flush();

    std::mutex mutex_;
    std::deque<Item> queue_;
    bool flush_scheduled_ = false;
    // Main thread only.
    std::optional<std::uint64_t> open_document_;
    Deliver deliver_;
};

}  // namespace reelhold
