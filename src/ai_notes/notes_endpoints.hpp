// Where AI notes are asked for: the Anthropic Messages endpoint (the own-key road) and the hosted
// AI-notes service (the service road), with the service's time limit and the authorities both
// trust. A managed object registered at start-up with the compiled addresses; only the headless
// runner's test options replace them, to reach a server of the test's own on this machine.
// Never changed after start-up.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace reelhold {

inline constexpr char MESSAGES_ENDPOINT[] = "https://api.anthropic.com/v1/messages";
// Scheme and host only, without a trailing slash: requests go to "<base>/extSummarize".
inline constexpr char AI_NOTES_SERVICE_BASE[] = "https://reelhold.tarnfield.com";
// From connecting to the last byte of the reply's body.
inline constexpr std::chrono::seconds AI_NOTES_SERVICE_TIMEOUT{310};
// The own-key road's limits: a Messages reply that is not streamed sends nothing until it has
// been written whole (up to 16,000 tokens), so its head may take minutes; from then on the body
// must keep moving.
inline constexpr std::chrono::minutes kMessagesHeadTimeout{10};
inline constexpr std::chrono::seconds kMessagesStallTimeout{120};

struct NotesEndpoints {
    std::string messages_url = MESSAGES_ENDPOINT;
    std::string service_base = AI_NOTES_SERVICE_BASE;
    std::chrono::milliseconds service_timeout = AI_NOTES_SERVICE_TIMEOUT;
    // From the request's start to the reply's head; then the longest silence within the body.
    std::chrono::milliseconds messages_head_timeout = kMessagesHeadTimeout;
    std::chrono::milliseconds messages_stall_timeout = kMessagesStallTimeout;
    // The certificate authorities to trust in place of the system's bundle.
    std::optional<std::filesystem::path> ca_file;
};

}  // namespace reelhold
