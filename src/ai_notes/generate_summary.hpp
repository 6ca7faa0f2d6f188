// The work of generate_summary: AI notes from a transcript, by one of two roads chosen per call,
// the Anthropic Messages API with the user's own key or the hosted AI-notes service. Nothing
// outlives a call: the key is read afresh, each request has its own client, nothing is kept, and
// nothing is retried.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>

#include "ai_notes/notes_endpoints.hpp"
#include "ai_notes/summary_records.hpp"
#include "core/runtime.hpp"
#include "platform/secret_store.hpp"

namespace reelhold {

// Fails with AppError (AiGeneration) "Transcript is empty" for a transcript of white space alone,
// before the key or the network is touched; both roads send the transcript as it was given.
// `title` is used by the service road only.
asio::awaitable<AISummary> summarize_transcript(Runtime& runtime, SecretStore& secrets,
                                                NotesEndpoints endpoints, std::string transcript,
                                                bool use_byok, std::optional<std::string> title);

}  // namespace reelhold
