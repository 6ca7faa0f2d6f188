// One libcurl easy transfer, set up the way every request of the net layer needs it: https only,
// redirects included; the peer's certificate and name verified; TLS 1.2 or later; the caller's
// time limits; a stall check, a minimum rate and cancellation from curl's progress callback; a
// cap on an answer's body. perform() blocks, so it runs on the runtime's blocking pool and never
// on a task thread. A failure leaves it as a NetError, translated here, in one place, from curl's
// code; its texts name neither the address nor the host (curl's own error buffer does, so it is
// never used).
//
// Thread safety: an object belongs to one thread at a time. The callbacks it installs, and so the
// caller's sink, run on the thread that calls perform().
#pragma once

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
    // status is a completed transfer. Throws NetError, or what the sink threw.
    void perform(Sink sink);

    // The status of the latest answer (0 before one has arrived).
    int status() const;
    // The latest answer's Content-Length, when it has one.
    std::optional<std::uint64_t> content_length() const;
    // The latest answer's Content-Type value; empty without one.
    std::string content_type() const;

  private:
    friend struct CurlCallbacks;

    struct EasyFree {
        void operator()(CURL* handle) const noexcept;
    };
    struct ListFree {
        void operator()(curl_slist* list) const noexcept;
    };

    void note_activity() { last_activity_ = std::chrono::steady_clock::now(); }
    bool cancel_requested() const { return cancel_ && cancel_->is_cancelled(); }
    [[noreturn]] void throw_failure(int curl_code) const;

    std::unique_ptr<CURL, EasyFree> handle_;
    std::unique_ptr<curl_slist, ListFree> headers_;
    std::string post_body_;  // curl reads it in place while performing

    CancelHandle cancel_;
    std::optional<std::chrono::milliseconds> stall_timeout_;
    std::optional<NetOptions::MinimumRate> minimum_rate_;
    std::optional<std::uint64_t> max_body_bytes_;

    // State of one perform(), touched only by the thread running it.
    Sink sink_;
    std::exception_ptr sink_error_;
    bool cancelled_ = false;
    bool stalled_ = false;
    bool too_slow_ = false;
    bool too_large_ = false;
    std::chrono::steady_clock::time_point last_activity_;
    std::int64_t bytes_moved_ = 0;
    std::uint64_t body_bytes_ = 0;
    // The minimum rate's current window: when it began and the bytes moved by then.
    std::chrono::steady_clock::time_point window_start_;
    std::int64_t window_bytes_ = 0;
};

}  // namespace reelhold
