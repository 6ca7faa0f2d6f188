#include "shell/page_channel.hpp"

#include "core/strict_json.hpp"
#include "shell/main_thread.hpp"

namespace reelhold {

void PageChannel::post_event(const std::string& name, nlohmann::ordered_json payload) {
    nlohmann::ordered_json message;
    message["event"] = name;
    message["payload"] = std::move(payload);
    push(Item{std::nullopt, dump_json(message)});
}

void PageChannel::post_answer(std::uint64_t document, nlohmann::ordered_json call_id, bool ok,
                              nlohmann::ordered_json value) {
    nlohmann::ordered_json message;
    message["id"] = std::move(call_id);
    message["ok"] = ok;
    message[ok ? "value" : "error"] = std::move(value);
    push(Item{document, dump_json(message)});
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
