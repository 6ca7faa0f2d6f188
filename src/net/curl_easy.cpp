#include "net/curl_easy.hpp"

#include <curl/curl.h>
#include <poll.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "net/net_error.hpp"

namespace reelhold {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
struct CurlStringFree {
    void operator()(char* text) const noexcept { curl_free(text); }
};

// curl_global_init is not thread-safe and must come before the first handle of the process.
// There is no matching cleanup: the library stays initialised until the process ends.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw NetError(NetErrorKind::Other, "the network library could not be initialised");
        }
    });
}

// Parses with curl's own URL parser, so that what is checked is what curl will fetch.
void check_https_address(const std::string& url) {
    if (url.find('\0') != std::string::npos) {
        throw NetError(NetErrorKind::Address, "the address is not valid");
    }
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    if (!parsed) throw std::bad_alloc();
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        throw NetError(NetErrorKind::Address, "the address is not valid");
    }
    char* raw_scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw_scheme, 0) != CURLUE_OK) {
        throw NetError(NetErrorKind::Address, "the address is not valid");
    }
    std::unique_ptr<char, CurlStringFree> scheme(raw_scheme);
    std::string lower(scheme.get());
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower != "https") {
        throw NetError(NetErrorKind::Address, "the address is not an https address");
    }
}

template <class Value>
void set_option(CURL* handle, CURLoption option, Value value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw NetError(NetErrorKind::Other, "the request could not be set up");
    }
}

long positive_milliseconds(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) throw std::invalid_argument("a time limit must be positive");
    return static_cast<long>(limit.count());
}

// RFC 9110 token characters: what a header name may consist of.
bool is_token(std::string_view name) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || kSymbols.find(static_cast<char>(c)) != std::string_view::npos;
    });
}

bool is_header_value(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// The C callbacks libcurl calls while the transfer runs, on the transfer's strand. Exceptions
// never cross them: a sink's exception is kept and rethrown once the transfer has ended.
struct CurlCallbacks {
    static size_t write(char* data, size_t size, size_t count, void* user) {
        auto& easy = *static_cast<CurlEasy*>(user);
        const size_t bytes = size * count;
        easy.note_activity();
        if (easy.cancel_requested()) {
            easy.cancelled_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        easy.body_bytes_ += bytes;
        if (easy.max_body_bytes_ && easy.body_bytes_ > *easy.max_body_bytes_) {
            easy.too_large_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        try {
            easy.sink_(std::string_view(data, bytes));
        } catch (...) {
            easy.sink_error_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
        return bytes;
    }

    // One line of a head at a time; the empty line ends it.
    static size_t header(char* data, size_t size, size_t count, void* user) {
        auto& easy = *static_cast<CurlEasy*>(user);
        const size_t bytes = size * count;
        easy.note_activity();
        const std::string_view line(data, bytes);
        if (line != "\r\n" && line != "\n") return bytes;
        const int status = easy.status();
        if (status < 200) return bytes;  // an interim answer (100 Continue): the real one follows
        easy.head_received_ = true;
        if (!easy.head_sink_) return bytes;
        try {
            easy.head_sink_(status);
        } catch (...) {
            easy.sink_error_ = std::current_exception();
            return 0;
        }
        return bytes;
    }

    // Called whenever curl works on the transfer; only notes that bytes moved.
    static int progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                        curl_off_t uploaded) {
        auto& easy = *static_cast<CurlEasy*>(user);
        if (easy.cancel_requested()) {
            easy.cancelled_ = true;
            return 1;
        }
        const std::int64_t moved = downloaded + uploaded;
        if (moved != easy.bytes_moved_) {
            easy.bytes_moved_ = moved;
            easy.note_activity();
        }
        return 0;
    }
};

// One transfer driven through its own multi handle by socket_action: curl tells which sockets to
// watch and when to call it back; Asio's reactor waits for them and its timers keep the time, so
// no thread is held while the transfer waits. Everything here runs on one strand, which is the
// only place the multi handle, the easy handle and the callbacks are touched. The object is
// shared with every pending wait, which finds it finished after the transfer has ended and does
// nothing.
class MultiTransfer : public std::enable_shared_from_this<MultiTransfer> {
  public:
    MultiTransfer(asio::strand<asio::any_io_executor> strand, CurlEasy& easy)
        : strand_(std::move(strand)),
          easy_(easy),
          curl_timer_(strand_),
          tick_(strand_),
          done_(strand_) {}
    ~MultiTransfer() { close(); }
    MultiTransfer(const MultiTransfer&) = delete;
    MultiTransfer& operator=(const MultiTransfer&) = delete;

    // Runs on the strand until the transfer has ended; answers curl's result code, or -1 when a
    // limit of ours (or the caller's cancel) ended it.
    asio::awaitable<int> run() {
        struct Closer {
            MultiTransfer& transfer;
            ~Closer() { transfer.close(); }
        } closer{*this};
        start();
        while (!finished_) {
            done_.expires_at(asio::steady_timer::time_point::max());
            co_await done_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
        co_return result_;
    }

  private:
    struct Watch {
        Watch(const asio::strand<asio::any_io_executor>& strand, curl_socket_t fd)
            : descriptor(strand, fd), fd(fd) {}
        asio::posix::stream_descriptor descriptor;
        curl_socket_t fd;
        int wanted = 0;  // CURL_POLL_IN, _OUT or _INOUT
        bool reading = false;
        bool writing = false;
        bool forgotten = false;
    };

    void start() {
        multi_ = curl_multi_init();
        if (!multi_) throw NetError(NetErrorKind::Other, "the request could not be set up");
        curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &MultiTransfer::on_socket);
        curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, static_cast<void*>(this));
        curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &MultiTransfer::on_timer);
        curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, static_cast<void*>(this));
        // Adding the handle asks for a timeout of 0 through on_timer, which starts the transfer.
        if (curl_multi_add_handle(multi_, easy_.handle_.get()) != CURLM_OK) {
            throw NetError(NetErrorKind::Other, "the request could not be set up");
        }
        added_ = true;
        schedule_tick();
    }

    // Ends the transfer's use of curl and of Asio's reactor. Every socket is handed back first
    // (released, never closed: curl owns it), while curl still holds it open, so no descriptor
    // number that curl closes and the process reuses is ever touched here.
    void close() noexcept {
        finished_ = true;
        for (auto& [fd, watch] : watches_) forget(*watch);
        watches_.clear();
        if (multi_) {
            if (added_) curl_multi_remove_handle(multi_, easy_.handle_.get());
            added_ = false;
            curl_multi_cleanup(multi_);
            multi_ = nullptr;
        }
        curl_timer_.cancel();
        tick_.cancel();
        done_.cancel();
    }

    void finish(int result) {
        if (finished_) return;
        finished_ = true;
        result_ = result;
        curl_timer_.cancel();
        tick_.cancel();
        done_.cancel();
    }

    void act(curl_socket_t fd, int events) {
        if (finished_) return;
        int running = 0;
        curl_multi_socket_action(multi_, fd, events, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.handle_.get()) {
                finish(message->data.result);
            }
        }
    }

    static int on_socket(CURL*, curl_socket_t fd, int what, void* user, void*) {
        auto& self = *static_cast<MultiTransfer*>(user);
        if (self.finished_) return 0;
        if (what == CURL_POLL_REMOVE) {
            if (auto it = self.watches_.find(fd); it != self.watches_.end()) {
                self.forget(*it->second);
                self.watches_.erase(it);
            }
            return 0;
        }
        auto& watch = self.watches_[fd];
        if (!watch) {
            try {
                watch = std::make_shared<Watch>(self.strand_, fd);
            } catch (...) {
                self.watches_.erase(fd);
                return -1;  // curl then fails the transfer
            }
        }
        watch->wanted = what;
        if ((what & CURL_POLL_IN) && !watch->reading) self.arm(watch, true);
        if ((what & CURL_POLL_OUT) && !watch->writing) self.arm(watch, false);
        return 0;
    }

    void forget(Watch& watch) noexcept {
        if (watch.forgotten) return;
        watch.forgotten = true;
        // Cancels the pending waits; their handlers see `forgotten` and stop.
        (void)watch.descriptor.release();
    }

    // Asio's reactor reports edges: data that arrived while nobody waited would never be
    // reported again. A look with poll() first makes the wait level-triggered, as curl expects.
    void arm(const std::shared_ptr<Watch>& watch, bool read) {
        (read ? watch->reading : watch->writing) = true;
        pollfd probe{watch->fd, static_cast<short>(read ? POLLIN : POLLOUT), 0};
        auto on_ready = [self = shared_from_this(), watch, read](std::error_code error) {
            self->ready(watch, read, error);
        };
        if (::poll(&probe, 1, 0) > 0) {
            asio::post(strand_, std::bind(std::move(on_ready), std::error_code()));
            return;
        }
        watch->descriptor.async_wait(read ? asio::posix::stream_descriptor::wait_read
                                          : asio::posix::stream_descriptor::wait_write,
                                     std::move(on_ready));
    }

    void ready(const std::shared_ptr<Watch>& watch, bool read, std::error_code error) {
        (read ? watch->reading : watch->writing) = false;
        if (finished_ || watch->forgotten) return;
        if (error == asio::error::operation_aborted) return;
        const int events = error ? CURL_CSELECT_ERR : (read ? CURL_CSELECT_IN : CURL_CSELECT_OUT);
        act(watch->fd, events);
        if (finished_ || watch->forgotten) return;
        const bool wanted = watch->wanted & (read ? CURL_POLL_IN : CURL_POLL_OUT);
        if (wanted && !(read ? watch->reading : watch->writing)) arm(watch, read);
    }

    static int on_timer(CURLM*, long timeout_ms, void* user) {
        auto& self = *static_cast<MultiTransfer*>(user);
        if (self.finished_) return 0;
        if (timeout_ms < 0) {
            self.curl_timer_.cancel();
            return 0;
        }
        self.curl_timer_.expires_after(std::chrono::milliseconds(timeout_ms));
        self.curl_timer_.async_wait([self = self.shared_from_this()](std::error_code error) {
            if (!error) self->act(CURL_SOCKET_TIMEOUT, 0);
        });
        return 0;
    }

    void schedule_tick() {
        tick_.expires_after(kTick);
        tick_.async_wait([self = shared_from_this()](std::error_code error) {
            if (error || self->finished_) return;
            if (!self->easy_.within_limits()) {
                self->finish(-1);
                return;
            }
            self->schedule_tick();
        });
    }

    // Cancellation and our own limits are looked at this often.
    static constexpr std::chrono::milliseconds kTick{250};

    asio::strand<asio::any_io_executor> strand_;
    CurlEasy& easy_;
    CURLM* multi_ = nullptr;
    bool added_ = false;
    bool finished_ = false;
    int result_ = -1;
    std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
    asio::steady_timer curl_timer_;
    asio::steady_timer tick_;
    asio::steady_timer done_;
};

void CurlEasy::EasyFree::operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }

void CurlEasy::ListFree::operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }

CurlEasy::CurlEasy(const std::string& url, const NetOptions& options)
    : cancel_(options.cancel),
      stall_timeout_(options.stall_timeout),
      head_timeout_(options.head_timeout),
      max_body_bytes_(options.max_body_bytes),
      low_speed_(options.low_speed) {
    if (options.max_redirects < 0) throw std::invalid_argument("a redirect limit is negative");
    if (stall_timeout_) positive_milliseconds(*stall_timeout_);
    if (head_timeout_) positive_milliseconds(*head_timeout_);
    if (low_speed_) {
        positive_milliseconds(low_speed_->period);
        if (low_speed_->bytes_per_second == 0) {
            throw std::invalid_argument("a speed limit must be positive");
        }
    }
    init_curl_once();
    check_https_address(url);

    handle_.reset(curl_easy_init());
    if (!handle_) throw NetError(NetErrorKind::Other, "the request could not be set up");
    CURL* h = handle_.get();

    set_option(h, CURLOPT_URL, url.c_str());
    // No signals: transfers run on pool threads, where curl's alarm-based timeouts are not safe.
    set_option(h, CURLOPT_NOSIGNAL, 1L);
    // A name curl does not know would fail here and leave every protocol allowed: set_option
    // turns that into an error rather than a request that might go out over plain http.
    set_option(h, CURLOPT_PROTOCOLS_STR, "https");
    set_option(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set_option(h, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
    set_option(h, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));

    set_option(h, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(h, CURLOPT_SSL_VERIFYHOST, 2L);
    set_option(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    // The only way to trust other authorities that works: SSL_CERT_FILE and CURL_CA_BUNDLE are
    // ignored by the library. Without it curl uses the system's bundle.
    if (options.ca_file) set_option(h, CURLOPT_CAINFO, options.ca_file->c_str());

    if (options.connect_timeout) {
        set_option(h, CURLOPT_CONNECTTIMEOUT_MS, positive_milliseconds(*options.connect_timeout));
    }
    if (options.total_timeout) {
        set_option(h, CURLOPT_TIMEOUT_MS, positive_milliseconds(*options.total_timeout));
    }
    // An announced length over the cap ends the transfer before its body starts; the body is
    // counted as well (write callback), since an answer without a length announces nothing.
    if (options.max_body_bytes) {
        set_option(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*options.max_body_bytes));
    }

    set_option(h, CURLOPT_WRITEFUNCTION, &CurlCallbacks::write);
    set_option(h, CURLOPT_WRITEDATA, static_cast<void*>(this));
    set_option(h, CURLOPT_HEADERFUNCTION, &CurlCallbacks::header);
    set_option(h, CURLOPT_HEADERDATA, static_cast<void*>(this));
    set_option(h, CURLOPT_NOPROGRESS, 0L);
    set_option(h, CURLOPT_XFERINFOFUNCTION, &CurlCallbacks::progress);
    set_option(h, CURLOPT_XFERINFODATA, static_cast<void*>(this));
}

CurlEasy::~CurlEasy() = default;

void CurlEasy::set_json_post(std::string body, const HttpHeaders& headers) {
    bool has_type = false, has_accept = false, has_expect = false;
    std::vector<std::string> lines;
    for (const auto& [name, value] : headers) {
        if (!is_token(name)) throw std::invalid_argument("a request header name is not valid");
        if (!is_header_value(value)) {
            throw std::invalid_argument("a request header value holds a line break or NUL");
        }
        has_type = has_type || same_name(name, "Content-Type");
        has_accept = has_accept || same_name(name, "Accept");
        has_expect = has_expect || same_name(name, "Expect");
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    if (!has_type) lines.push_back("Content-Type: application/json");
    // Lines without a value remove curl's own header of that name and send nothing.
    if (!has_accept) lines.push_back("Accept:");
    if (!has_expect) lines.push_back("Expect:");

    for (const auto& line : lines) {
        curl_slist* appended = curl_slist_append(headers_.get(), line.c_str());
        if (!appended) throw std::bad_alloc();
        (void)headers_.release();
        headers_.reset(appended);
    }

    post_body_ = std::move(body);
    CURL* h = handle_.get();
    set_option(h, CURLOPT_POST, 1L);
    set_option(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body_.size()));
    set_option(h, CURLOPT_POSTFIELDS, post_body_.data());
    set_option(h, CURLOPT_HTTPHEADER, headers_.get());
}

void CurlEasy::begin(Sink sink, HeadSink head) {
    sink_ = std::move(sink);
    head_sink_ = std::move(head);
    sink_error_ = nullptr;
    cancelled_ = stalled_ = head_late_ = too_slow_ = too_large_ = head_received_ = false;
    bytes_moved_ = 0;
    body_bytes_ = 0;
    started_ = std::chrono::steady_clock::now();
    speed_window_start_ = started_;
    speed_window_bytes_ = 0;
    note_activity();
}

bool CurlEasy::within_limits() {
    const auto now = std::chrono::steady_clock::now();
    if (cancel_requested()) {
        cancelled_ = true;
        return false;
    }
    if (head_timeout_ && !head_received_) {
        if (now - started_ > *head_timeout_) {
            head_late_ = true;
            return false;
        }
    } else if (stall_timeout_ && now - last_activity_ > *stall_timeout_) {
        stalled_ = true;
        return false;
    }
    if (low_speed_ && now - speed_window_start_ >= low_speed_->period) {
        const double seconds = std::chrono::duration<double>(now - speed_window_start_).count();
        const double moved = static_cast<double>(bytes_moved_ - speed_window_bytes_);
        if (moved < static_cast<double>(low_speed_->bytes_per_second) * seconds) {
            too_slow_ = true;
            return false;
        }
        speed_window_start_ = now;
        speed_window_bytes_ = bytes_moved_;
    }
    return true;
}

asio::awaitable<void> CurlEasy::perform(Sink sink, HeadSink head) {
    if (cancel_requested()) throw NetError(NetErrorKind::Cancelled, "the transfer was cancelled");
    begin(std::move(sink), std::move(head));
    asio::any_io_executor caller = co_await asio::this_coro::executor;
    asio::strand<asio::any_io_executor> strand = asio::make_strand(caller);
    // co_spawn with use_awaitable hands the result back on this coroutine's own executor.
    auto transfer = std::make_shared<MultiTransfer>(strand, *this);
    auto run = [transfer]() -> asio::awaitable<int> { co_return co_await transfer->run(); };
    const int code = co_await asio::co_spawn(strand, std::move(run), asio::use_awaitable);
    sink_ = nullptr;
    head_sink_ = nullptr;
    if (code == CURLE_OK) co_return;
    if (sink_error_) std::rethrow_exception(sink_error_);
    throw_failure(code);
}

void CurlEasy::throw_failure(int curl_code) const {
    using K = NetErrorKind;
    if (cancelled_) throw NetError(K::Cancelled, "the transfer was cancelled");
    if (stalled_) throw NetError(K::Stalled, "the server stopped sending data");
    if (head_late_) throw NetError(K::TimedOut, "the server did not answer in time");
    if (too_slow_) throw NetError(K::Stalled, "the server sent data too slowly");
    if (too_large_) throw NetError(K::TooLarge, "the server's answer is larger than allowed");

    CURL* h = handle_.get();
    switch (static_cast<CURLcode>(curl_code)) {
        case CURLE_OPERATION_TIMEDOUT: {
            // Whether the secure connection was ever made tells a slow server from a slow answer.
            curl_off_t connected_after = 0;
            curl_easy_getinfo(h, CURLINFO_APPCONNECT_TIME_T, &connected_after);
            if (connected_after == 0) {
                throw NetError(K::TimedOut, "the server could not be reached in time");
            }
            throw NetError(K::TimedOut, "the transfer did not finish in time");
        }
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            throw NetError(K::Connect, "the server's name could not be resolved");
        case CURLE_COULDNT_CONNECT:
            throw NetError(K::Connect, "the connection to the server could not be made");

        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            throw NetError(K::Certificate, "the server's certificate could not be verified");
        case CURLE_SSL_CACERT_BADFILE:
            throw NetError(K::Tls, "the file of trusted certificate authorities could not be read");
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED:
            throw NetError(K::Tls, "the secure connection could not be set up");

        case CURLE_TOO_MANY_REDIRECTS:
            throw NetError(K::Redirect, "the server redirected too many times");
        case CURLE_UNSUPPORTED_PROTOCOL:
            // The first address was checked before the transfer: only a redirect gets here.
            throw NetError(K::Redirect, "the server redirected to an address that is not https");
        case CURLE_URL_MALFORMAT: {
            long redirects = 0;
            curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
            if (redirects > 0) {
                throw NetError(K::Redirect, "the server redirected to an invalid address");
            }
            throw NetError(K::Address, "the address is not valid");
        }

        case CURLE_FILESIZE_EXCEEDED:
            throw NetError(K::TooLarge, "the server's answer is larger than allowed");
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            throw NetError(K::Transfer, "the connection to the server was lost");
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_BAD_CONTENT_ENCODING:
            throw NetError(K::Transfer, "the server's answer could not be understood");

        case CURLE_WRITE_ERROR:
            throw NetError(K::File, "the downloaded data could not be written");
        case CURLE_OUT_OF_MEMORY:
            throw NetError(K::Other, "there was not enough memory for the transfer");
        default:
            throw NetError(K::Other,
                           "the transfer failed (libcurl error " + std::to_string(curl_code) + ")");
    }
}

int CurlEasy::status() const {
    long status = 0;
    curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

std::optional<std::uint64_t> CurlEasy::content_length() const {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

std::string CurlEasy::content_type() const {
    char* type = nullptr;
    curl_easy_getinfo(handle_.get(), CURLINFO_CONTENT_TYPE, &type);
    return type ? std::string(type) : std::string();
}

}  // namespace reelhold
