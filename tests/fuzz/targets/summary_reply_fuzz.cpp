// Feeds arbitrary bytes to the readers of what a model or the AI-notes service answered: the
// reply text parser, the service reply reader and the error body decoder. Notes that read are
// written and read back unchanged; a text that fails says so with a position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ai_notes/reply_body_text.hpp"
#include "ai_notes/reply_parsing.hpp"
#include "ai_notes/summary_records.hpp"
#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "core/text.hpp"

namespace {

void check_round_trip(const reelhold::AISummary& summary) {
    const std::string written = reelhold::dump_json(reelhold::ai_summary_to_json(summary));
    if (!(reelhold::parse_summary_reply_text(written) == summary)) std::abort();
}

void check_reply_text(std::string_view text) {
    try {
        check_round_trip(reelhold::parse_summary_reply_text(text));
    } catch (const reelhold::AppError& e) {
        const std::string& message = e.message();
        if (e.kind() != reelhold::ErrorKind::AiGeneration ||
            !message.starts_with("AI generation error: Failed to parse AI response: ") ||
            message.find(" at line ") == std::string::npos) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_reply_text(input);
    check_reply_text(reelhold::utf8_lossy(input));

    if (auto reply = reelhold::read_summarize_reply(input)) {
        if (reply->summary) check_round_trip(*reply->summary);
    }

    // The first line stands for a Content-Type, the rest for an error body.
    const std::size_t end = input.find('\n');
    const std::string_view type = input.substr(0, end);
    const std::string_view body = end == std::string_view::npos ? "" : input.substr(end + 1);
    const std::string text = reelhold::decode_body_text(body, type);
    if (!reelhold::is_valid_utf8(text)) std::abort();
    const std::string shortened = reelhold::shorten_text(text, 16);
    if (!reelhold::is_valid_utf8(shortened) || shortened.size() > text.size() + 3) std::abort();
    return 0;
}
