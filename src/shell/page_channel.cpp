#include "shell/page_channel.hpp"

#include "app/wire_messages.hpp"
#include "shell/main_thread.hpp"

namespace reelhold {

void PageChannel::post_event(const std::string& name, nlohmann::ordered_json payload) {
    push(Item{std::nullopt, event_message(name, payload)});
}

void PageChannel::post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id,
                              Answer answer) {
    push(Item{document, answer_message(call_id, std::move(answer))});
}

void PageChannel::push(Item item) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(item));
    if (flush_scheduled_) return;
    flush_scheduled_ = true;
    run_on_main_thread([self = shared_from_this()] { self->flush(); });
}

void PageChannel::open(std::uint64_t document, Deliver deliver) {
    open_document_ = document;
    deliver_ = std::move(deliver);
    {
        std::lock_guard lock(mutex_);
        if (flush_scheduled_ || queue_.empty()) return;
        flush_scheduled_ = true;
    }
    flush();
}

void PageChannel::close() {
    open_document_.reset();
    deliver_ = nullptr;
}

void PageChannel::flush() {
    for (;;) {
        Item item;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || !open_document_) {
                flush_scheduled_ = false;
                return;
            }
            item = std::move(queue_.front());
            queue_.pop_front();
        }
        if (item.document && *item.document != *open_document_) continue;
        deliver_(item.message);
    }
}

}  // namespace reelhold
