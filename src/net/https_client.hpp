// Folder src/net/: the HTTPS client. May include core/, jobs/.
//
// The core's one HTTPS client: a streamed download to a file with its SHA-256, and a POST of a
// JSON body. Every request is https only (redirects included), verifies the server's certificate
// and name, and fails with NetError, whose text never names the address or the host. A transfer
// is driven by the event loop (see CurlEasy::perform): while it waits it holds no thread, and
// the calling coroutine is resumed on its own executor.
//
// Thread safety: the functions may be called from any number of coroutines at once; each request
// has its own curl handles. Callbacks run on the transfer's own strand (see DownloadProgress).
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "net/net_error.hpp"
#include "net/net_options.hpp"

namespace reelhold {

struct FileDownload {
    int status = 0;                   // the status of the last answer, after redirects
    std::uint64_t bytes_written = 0;  // 0 unless the status is 2xx
    std::string sha256;               // the file's digest in lowercase hex; empty unless 2xx
};

// Called on the transfer's strand, not the caller's executor: once with 0 bytes when the head of a
// 2xx answer has arrived (the file then exists), then after each piece of the body has been
// written, with the bytes written so far; each time with the body's size when the server sent a
// Content-Length. It runs inside the transfer, so it must be quick, and it must hand anything
// shared over to its owner's executor. An exception it throws ends the download and reaches the
// caller as it is.
using DownloadProgress =
    std::function<void(std::uint64_t bytes, std::optional<std::uint64_t> total)>;

// GETs `url` into the file `destination`, hashing the bytes as they are written.
// - A 2xx answer: its body becomes the file (created, or truncated when it exists, as soon as the
//   head has arrived) and the result
//   carries the size and digest. The body is stored as sent: no content decoding is asked for.
// - Any other final status (4xx, 5xx, or a 3xx when redirects are not followed): its body is read
//   and dropped, `destination` is not touched, and the status comes back for the caller to map
//   (see http_reason_phrase); no exception.
// - A failure (NetError, cancellation, an exception from `progress`): a file the download had
//   started writing at `destination` is removed before the exception reaches the caller, so no
//   partial file is ever left behind.
asio::awaitable<FileDownload> https_get_to_file(Runtime& runtime, std::string url,
                                                std::filesystem::path destination,
                                                NetOptions options, DownloadProgress progress = {});

struct PostReply {
    int status = 0;
    std::string content_type;  // the Content-Type header's value; empty without one
    std::string body;          // the body's bytes as received, whatever the status; only a part
                               // of it when `body_failure` is set
    std::optional<NetError> body_failure;  // why the body stopped short
};

// POSTs the JSON text `body` to `url`. `headers` are sent in their order right after Host,
// followed by "Content-Type: application/json" when `headers` names no Content-Type, then only
// the Content-Length curl adds: no Accept, no User-Agent and no "Expect: 100-continue". A redirect
// is never followed, whatever `options` says: its status comes back as the answer, because
// following it would repeat the headers (an API key) to the address the redirect names. Any status
// is an answer, and so is a transfer that breaks after the reply's head has arrived (with the body
// as far as it came and `body_failure`); a request that got no reply head is a NetError. Throws
// std::invalid_argument for a header name that is not an HTTP token or a value with a line break
// or NUL in it.
asio::awaitable<PostReply> https_post_json(Runtime& runtime, std::string url, HttpHeaders headers,
                                           std::string body, NetOptions options);

}  // namespace reelhold
