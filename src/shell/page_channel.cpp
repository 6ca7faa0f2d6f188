#include "shell/page_channel.hpp"

#include <vector>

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

std::size_t PageChannel::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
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
    std::vector<std::string> taken;
    std::size_t bytes = 0;
    bool more = false;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty() && open_document_) {
            Item& item = queue_.front();
            if (item.document && *item.document != *open_document_) {
                queue_.pop_front();
                continue;
            }
            if (taken.size() == kBatchMessages ||
                (!taken.empty() && bytes + item.message.size() > kBatchBytes)) {
                break;
            }
            bytes += item.message.size() + 1;
            taken.push_back(std::move(item.message));
            queue_.pop_front();
        }
        more = !queue_.empty() && open_document_.has_value();
        // Whatever arrives from now on schedules its own flush, unless this one continues.
        flush_scheduled_ = more;
    }
    if (!taken.empty()) {
        std::string batch;
        batch.reserve(bytes + 2);
        batch += '[';
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (i > 0) batch += ',';
            batch += taken[i];
        }
        batch += ']';
        deliver_(batch);
    }
    // The rest waits behind input, redraws and idle work that are already due.
    if (more) run_on_main_thread_when_idle([self = shared_from_this()] { self->flush(); });
}

}  // namespace reelhold
