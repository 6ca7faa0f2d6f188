// What a caller of the HTTPS client chooses for one request: time limits, redirects, the
// certificate authorities to trust, and a cancel token. Plain values, copied into each request.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobs/cancel_token.hpp"

namespace reelhold {

struct NetOptions {
    // Each limit is optional (absent: none of ours; curl still gives up on a connect after five
    // minutes) and must be positive when given.
    // Reaching the server and finishing the TLS handshake.
    std::optional<std::chrono::milliseconds> connect_timeout;
    // No byte of the answer (headers or body) and no byte of the request body moving for this
    // long, counted from the start; the wait for the first byte of the answer counts too. Looked
    // at about once a second, so it fires up to a second late.
    std::optional<std::chrono::milliseconds> stall_timeout;
    // The whole request, from the start to the last byte.
    std::optional<std::chrono::milliseconds> total_timeout;
    // Fewer than `bytes_per_second` on average over each `window`, counted from the start, ends
    // the request as a stall too: a server that keeps a trickle going never trips stall_timeout.
    struct MinimumRate {
        std::uint64_t bytes_per_second = 0;
        std::chrono::milliseconds window{60000};
    };
    std::optional<MinimumRate> minimum_rate;

    // An answer whose body is, or says it will be, larger than this ends the request
    // (NetErrorKind::TooLarge) before more than this many bytes of it have been handed on.
    std::optional<std::uint64_t> max_body_bytes;

    // Redirects are followed (https to https only) up to `max_redirects`; when
    // `follow_redirects` is false a 3xx answer comes back to the caller as it is.
    bool follow_redirects = true;
    int max_redirects = 5;

    // A PEM file of the certificate authorities to trust in place of the system's bundle.
    std::optional<std::filesystem::path> ca_file;

    // When set, cancelling it ends the request with NetErrorKind::Cancelled (within a second).
    CancelHandle cancel;
};

// Request headers as name/value pairs, sent in this order.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

}  // namespace reelhold
