#include "shell/page_channel.hpp"

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/wire_messages.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"
#include "shell/main_thread.hpp"

namespace reelhold {
namespace {

// Where the next byte of `text` from `i` that is not ASCII lies, or the size.
std::size_t next_non_ascii(std::string_view text, std::size_t i) {
    for (; i + sizeof(std::uint64_t) <= text.size(); i += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// The code point of the UTF-8 sequence at `i`, advancing past it; U+FFFD for a byte that starts
// no valid sequence, advancing by that byte alone.
char32_t decode_at(std::string_view text, std::size_t& i) {
    if (auto code = decode_utf8_at(text, i)) return *code;
    ++i;
    return 0xFFFD;
}

// Writes the \u escape of one UTF-16 unit at `at`.
void put_escape(char* at, char32_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    at[0] = '\\';
    at[1] = 'u';
    at[2] = kHex[(unit >> 12) & 0xF];
    at[3] = kHex[(unit >> 8) & 0xF];
    at[4] = kHex[(unit >> 4) & 0xF];
    at[5] = kHex[unit & 0xF];
}

// The escapes of one character: two for one past the Basic Multilingual Plane.
constexpr std::size_t escaped_size(char32_t code) { return code >= 0x10000 ? 12 : 6; }

// The message with every character past ASCII written as a \u escape. WebKit hands a script
// holding any such character to the page as UTF-16: twice the bytes to copy into the web process,
// and a parse that took more than twice as long for a long history. In JSON text these
// characters only occur inside strings, where the escape stands for the same character.
//
// The escaping is done in the message's own buffer, which usually has room to spare: a new buffer
// the size of a long history is a pass over as much fresh memory, which took longer than the
// escaping itself.
std::string ascii_only(std::string message) {
    const std::size_t first = next_non_ascii(message, 0);
    if (first == message.size()) return message;
    std::size_t length = first;
    for (std::size_t i = first; i < message.size();) {
        length += escaped_size(decode_at(message, i));
        const std::size_t run = next_non_ascii(message, i);
        length += run - i;
        i = run;
    }
    // The rest moves to the end of the longer text and is escaped from there forwards: each part
    // is written no longer than it was, so writing never overtakes reading.
    const std::size_t rest = message.size() - first;
    message.resize(length);
    char* data = message.data();
    std::memmove(data + length - rest, data + first, rest);
    const std::string_view source(data + length - rest, rest);
    std::size_t out = first;
    for (std::size_t i = 0; i < rest;) {
        const char32_t code = decode_at(source, i);
        if (code >= 0x10000) {
            const char32_t above = code - 0x10000;
            put_escape(data + out, 0xD800 + (above >> 10));
            put_escape(data + out + 6, 0xDC00 + (above & 0x3FF));
        } else {
            put_escape(data + out, code);
        }
        out += escaped_size(code);
        const std::size_t run = next_non_ascii(source, i);
        std::memmove(data + out, source.data() + i, run - i);
        out += run - i;
        i = run;
    }
    return message;
}

}  // namespace

void PageChannel::post_event(const std::string& name, nlohmann::ordered_json payload) {
    push(Item{std::nullopt, ascii_only(event_message(name, payload))});
}

void PageChannel::post_answer(std::uint64_t document, const nlohmann::ordered_json& call_id,
                              Answer answer) {
    // The value on its own first, so that the message is then written around it in place; the
    // second look finds the rest in ASCII but for an unusual id.
    if (answer.value_text) answer.value_text = ascii_only(std::move(*answer.value_text));
    push(Item{document, ascii_only(answer_message(call_id, std::move(answer)))});
}

void PageChannel::post_part(std::uint64_t document, const nlohmann::ordered_json& call_id,
                            std::string elements) {
    std::string head = dump_json(nlohmann::ordered_json::object({{"id", call_id}}));
    head.back() = ',';  // was the closing brace
    head += "\"part\":[";
    head = ascii_only(std::move(head));  // an unusual id may hold more than ASCII
    // Written around the elements in their own buffer, as for a long answer.
    std::string message = ascii_only(std::move(elements));
    message.reserve(head.size() + message.size() + 64);
    message.insert(0, head);
    message += "]}";
    push(Item{document, std::move(message)});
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
    if (taken.size() == 1) {
        // A long message (a history of many thousands of rows) is not copied into a batch of its
        // own: copies of tens of megabytes cost passes over as much fresh memory.
        std::string batch = std::move(taken.front());
        batch.insert(0, 1, '[');
        batch += ']';
        deliver_(std::move(batch));
    } else if (!taken.empty()) {
        std::string batch;
        batch.reserve(bytes + 2);
        batch += '[';
        for (std::size_t i = 0; i < taken.size(); ++i) {
            if (i > 0) batch += ',';
            batch += taken[i];
        }
        batch += ']';
        deliver_(std::move(batch));
    }
    // The rest waits behind input, redraws and idle work that are already due.
    if (more) run_on_main_thread_when_idle([self = shared_from_this()] { self->flush(); });
}

}  // namespace reelhold
