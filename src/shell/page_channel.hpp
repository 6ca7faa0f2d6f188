// The one ordered queue of everything the native side sends the page: command answers and
// events, from any thread. It is flushed on the main thread in batches, one script run each, and
// the main loop gets a turn between batches so that a flood of answers never stops the window
// from drawing and answering input. The page's bridge hands the messages of a batch on one at a
// time, in order, finishing one message (and the promise callbacks it starts) before the next.
// Until the page's document says it is ready, messages wait in the queue; an answer to a call
// of a document that has since gone is dropped.
#pragma once

#include <cstddef>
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
    // Runs one batch in the page: a JSON array of messages, in order, in ASCII alone; main thread
    // only.
    using Deliver = std::function<void(std::string batch)>;

    // A batch closes at this many messages or once its text passes kBatchBytes (a larger
    // message goes alone).
    static constexpr std::size_t kBatchMessages = 500;
    static constexpr std::size_t kBatchBytes = 512 * 1024;

    // Any thread.
    void post_event(const std::string& name, nlohmann::ordered_json payload);
    // The answer to a call of `document`.
    void post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id, Answer answer);
    void post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id, bool ok,
                     nlohmann::ordered_json value) {
        post_answer(document, call_id, Answer{ok, std::move(value)});
    }
    // Leading elements of the answer to a call of `document` that is a long list, as JSON text
    // without brackets, ahead of the answer that holds the rest; the page joins them. Each goes
    // to the page as a message of its own, {"id": ..., "part": [...]}.
    void post_part(std::uint64_t document, const nlohmann::ordered_json& call_id,
                   std::string elements);
    // Messages not yet handed to the page; any thread.
    std::size_t waiting() const;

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

    mutable std::mutex mutex_;
    std::deque<Item> queue_;
    bool flush_scheduled_ = false;
    // Main thread only.
    std::optional<std::uint64_t> open_document_;
    Deliver deliver_;
};

}  // namespace reelhold
