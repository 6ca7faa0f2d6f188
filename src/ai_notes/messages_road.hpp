// The own-key road of AI notes: the Anthropic Messages API, asked directly with the user's key.
// The key goes only to the compiled Messages endpoint: the request follows no redirect, and a key
// that cannot be a header value is refused before anything is sent. No text of this road holds
// the key.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <string>
#include <string_view>

#include "ai_notes/notes_endpoints.hpp"
#include "ai_notes/summary_records.hpp"
#include "core/runtime.hpp"
#include "net/https_client.hpp"
#include "net/net_options.hpp"
#include "platform/secret_store.hpp"

namespace reelhold {

inline constexpr char AI_MODEL_ID[] = "claude-sonnet-5-5";
inline constexpr int AI_MAX_TOKENS = 16000;
inline constexpr char ANTHROPIC_API_VERSION[] = "2023-06-01";

// Reaching the server and finishing the secure handshake (the reply's own limits are in
// NotesEndpoints).
inline constexpr std::chrono::seconds kMessagesConnectTimeout{30};

// Longest error body shown, in characters; longer ones are cut and end with "…".
inline constexpr std::size_t kMaxErrorBodyChars = 2000;

// False for a key holding a control character other than tab, or DEL.
bool is_sendable_header_value(std::string_view value);

// "x-api-key", "anthropic-version", "content-type", in this order.
HttpHeaders messages_request_headers(const std::string& key);

// {"model", "max_tokens", "messages": [{"role": "user", "content"}], "system"}, in this order;
// the transcript as it was given.
std::string messages_request_body(std::string_view transcript);

// The notes in a reply, or the failure it stands for (AppError): another status than 2xx is
// AiGeneration "Anthropic API error (<status and phrase>): <body as text>"; a 2xx body that did
// not arrive whole or is not JSON is Network; then a refusal, then the first "text" element of
// "content" decides.
AISummary summary_from_messages_reply(const PostReply& reply);

// The whole road, from reading the key to the notes. Throws AppError.
asio::awaitable<AISummary> summarize_with_own_key(Runtime& runtime, SecretStore& secrets,
                                                  NotesEndpoints endpoints, std::string transcript);

}  // namespace reelhold
