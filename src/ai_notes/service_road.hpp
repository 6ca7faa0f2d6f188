// The service road of AI notes: the hosted AI-notes service, asked without any key. The
// transcript is measured before anything is sent; the reply is judged by its status and, when it
// reads as a SummarizeReply, by its code and message.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ai_notes/notes_endpoints.hpp"
#include "ai_notes/summary_records.hpp"
#include "core/runtime.hpp"

namespace reelhold {

inline constexpr std::size_t AI_NOTES_MAX_UTF16_UNITS = 600000;
inline constexpr std::size_t AI_NOTES_TITLE_MAX_CHARS = 300;

// UTF-16 code units of UTF-8 text: 2 for a character above U+FFFF, 1 for any other.
std::size_t utf16_length(std::string_view text);

// The first `max_chars` characters (code points) of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

// {"app": "desktop", "title", "transcript"} (keys in byte order): the title cut to
// AI_NOTES_TITLE_MAX_CHARS characters, empty when none was given; the transcript as given.
std::string service_request_body(std::string_view transcript,
                                 const std::optional<std::string>& title);

// The notes of a 200 reply that holds them; otherwise the AppError (AiGeneration) of the first
// row that matches: 429 or RATE_LIMITED, 413 or TOO_LONG, 422 or REFUSED, 400 with the reply's
// message, anything else. An unreadable reply (nothing) has no code and no message.
AISummary summary_from_service_reply(int status, const std::optional<SummarizeReply>& reply);

// The whole road. Throws AppError: AiGeneration "This transcript is too long for AI notes." before
// sending anything, Network "Couldn't reach the AI notes service. …" when no reply arrived, or
// the failure of summary_from_service_reply.
asio::awaitable<AISummary> summarize_with_service(Runtime& runtime, NotesEndpoints endpoints,
                                                  std::string transcript,
                                                  std::optional<std::string> title);

}  // namespace reelhold
