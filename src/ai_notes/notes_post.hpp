// The POST both AI-notes roads make. Like https_post_json (headers in their order, https only,
// no redirect ever followed, so a key is never repeated to another address), but a transfer that
// breaks after the reply's head has arrived still answers: the roads judge such a reply by its
// status, with the body as far as it came, while a request that got no reply at all is a failure.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "net/net_error.hpp"
#include "net/net_options.hpp"

namespace reelhold {

struct NotesReply {
    int status = 0;
    std::string content_type;  // empty without one
    std::string body;          // as received; only a part of it when `body_failure` is set
    std::optional<NetError> body_failure;  // why the body stopped short
};

// Throws NetError when no reply head arrived (no connection, TLS, a time limit before the head),
// and std::invalid_argument for a header that cannot be sent (see CurlEasy::set_json_post). The
// transfer runs on the blocking pool.
asio::awaitable<NotesReply> post_notes_request(Runtime& runtime, std::string url,
                                               HttpHeaders headers, std::string body,
                                               NetOptions options);

}  // namespace reelhold
