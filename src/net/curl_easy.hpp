// One libcurl easy transfer, set up the way every request of the net layer needs it: https only,
// redirects included; the peer's certificate and name verified; TLS 1.2 or later; the caller's
// time limits; stall, head-wait, slow-transfer and size checks and cancellation. perform() drives
// the transfer through curl's multi interface from the Asio event loop (curl's sockets and timer
// are watched by Asio), so a transfer in progress holds no thread. A failure leaves it as a
// NetError, translated here, in one place, from curl's code; its texts name neither the address
// nor the host (curl's own error buffer does, so it is never used).
//
// Thread safety: an object belongs to one coroutine at a time. perform() runs the transfer on a
// strand of its own; the callbacks it installs, and so the caller's sink and head callback, run on
// that strand, never on the caller's executor, and never two at once.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/net_options.hpp"

// libcurl's handle types, declared as <curl/curl.h> declares them, which stays in the .cpp files.
typedef void CURL;
struct curl_slist;

namespace reelhold {

class CurlEasy {
  public:
    // Receives each piece of every answer's body as it arrives (check status() to tell which
    // answer it belongs to). A sink that throws aborts the transfer; perform() rethrows it.
    using Sink = std::function<void(std::string_view chunk)>;
    // Called once the head of each answer that is not a 1xx has arrived, with its status, before
    // any of its body. One that throws aborts the transfer; perform() rethrows it.
    using HeadSink = std::function<void(int status)>;

    // Throws NetError (Address) when `url` is not a valid https address, NetError (Other) when
    // libcurl cannot be set up or limited to https, and std::invalid_argument for a time limit
    // that is not positive or a negative redirect limit.
    CurlEasy(const std::string& url, const NetOptions& options);
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // Makes the request a POST of `body` as application/json with `headers` sent in their order
    // right after the Host line, then "Content-Type: application/json" when `headers` has no
    // Content-Type, then only the Content-Length curl adds: curl's own Accept and
    // "Expect: 100-continue" are suppressed. A header with an empty value is sent empty.
    // Throws std::invalid_argument for a name that is not an HTTP token or a value with a line
    // break or NUL in it (the text does not repeat either: values can be secrets).
    void set_json_post(std::string body, const HttpHeaders& headers);

    // Runs the transfer to its end; the status of the last answer is status() afterwards. Any
    // status is a completed transfer. Throws NetError, or what the sink or `head` threw. Resumes
    // the caller on its own executor.
    asio::awaitable<void> perform(Sink sink, HeadSink head = {});

    // The status of the latest answer (0 before one has arrived).
    int status() const;
    // The latest answer's Content-Length, when it has one.
    std::optional<std::uint64_t> content_length() const;
    // The latest answer's Content-Type value; empty without one.
    std::string content_type() const;

  private:
    friend struct CurlCallbacks;
    friend class MultiTransfer;

    struct EasyFree {
        void operator()(CURL* handle) const noexcept;
    };
    struct ListFree {
        void operator()(curl_slist* list) const noexcept;
    };

    void note_activity() { last_activity_ = std::chrono::steady_clock::now(); }
    bool cancel_requested() const { return cancel_ && cancel_->is_cancelled(); }
    void begin(Sink sink, HeadSink head);
    // Looked at a few times a second while the transfer runs: false once the caller cancelled or
    // a limit of ours was reached (the flag that says which is set).
    bool within_limits();
    [[noreturn]] void throw_failure(int curl_code) const;

    std::unique_ptr<CURL, EasyFree> handle_;
    std::unique_ptr<curl_slist, ListFree> headers_;
    std::string post_body_;  // curl reads it in place while performing

    CancelHandle cancel_;
    std::optional<std::chrono::milliseconds> stall_timeout_;
    std::optional<std::chrono::milliseconds> head_timeout_;
    std::optional<std::uint64_t> max_body_bytes_;
    std::optional<NetOptions::LowSpeedLimit> low_speed_;

    // State of one perform(), touched only on its strand.
    Sink sink_;
    HeadSink head_sink_;
    std::exception_ptr sink_error_;
    bool cancelled_ = false;
    bool stalled_ = false;
    bool head_late_ = false;
    bool too_slow_ = false;
    bool too_large_ = false;
    bool head_received_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_activity_;
    std::int64_t bytes_moved_ = 0;
    std::uint64_t body_bytes_ = 0;
    std::chrono::steady_clock::time_point speed_window_start_;
    std::int64_t speed_window_bytes_ = 0;
};

}  // namespace reelhold
