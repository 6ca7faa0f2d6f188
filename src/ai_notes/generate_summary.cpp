#include "ai_notes/generate_summary.hpp"

#include "ai_notes/ai_generation_error.hpp"
#include "ai_notes/messages_road.hpp"
#include "ai_notes/service_road.hpp"
#include "core/text.hpp"

namespace reelhold {

// Arguments are moved out of named locals into the awaited calls: see the README's note on g++ 12
// and temporaries inside co_await.
asio::awaitable<AISummary> summarize_transcript(Runtime& runtime, SecretStore& secrets,
                                                NotesEndpoints endpoints, std::string transcript,
                                                bool use_byok, std::optional<std::string> title) {
    if (is_blank(transcript)) throw ai_generation_error("Transcript is empty");
    if (use_byok) {
        AISummary summary = co_await summarize_with_own_key(runtime, secrets, std::move(endpoints),
                                                            std::move(transcript));
        co_return summary;
    }
    AISummary summary = co_await summarize_with_service(runtime, std::move(endpoints),
                                                        std::move(transcript), std::move(title));
    co_return summary;
}

}  // namespace reelhold
