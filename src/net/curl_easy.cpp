#include "net/curl_easy.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <limits>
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

// The C callbacks libcurl calls during perform(), on the performing thread. Exceptions never
// cross them: a sink's exception is kept and rethrown once curl_easy_perform has returned.
struct CurlCallbacks {
    static size_t write(char* data, size_t size, size_t count, void* user) {
        auto& easy = *static_cast<CurlEasy*>(user);
        const size_t bytes = size * count;
        easy.note_activity();
        if (easy.cancel_requested()) {
            easy.cancelled_ = true;
            return CURL_WRITEFUNC_ERROR;
        }
        // curl checks the limit only against an announced length; a body without one is counted.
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

    static size_t header(char*, size_t size, size_t count, void* user) {
        static_cast<CurlEasy*>(user)->note_activity();
        return size * count;
    }

    // Called at least once a second while the transfer runs, also when nothing moves.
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
        const auto now = std::chrono::steady_clock::now();
        if (easy.stall_timeout_ && now - easy.last_activity_ > *easy.stall_timeout_) {
            easy.stalled_ = true;
            return 1;
        }
        if (easy.minimum_rate_ && now - easy.window_start_ >= easy.minimum_rate_->window) {
            const auto window = std::chrono::duration<double>(now - easy.window_start_).count();
            const double wanted =
                static_cast<double>(easy.minimum_rate_->bytes_per_second) * window;
            if (static_cast<double>(moved - easy.window_bytes_) < wanted) {
                easy.too_slow_ = true;
                return 1;
            }
            easy.window_start_ = now;
            easy.window_bytes_ = moved;
        }
        return 0;
    }
};

void CurlEasy::EasyFree::operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }

void CurlEasy::ListFree::operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }

CurlEasy::CurlEasy(const std::string& url, const NetOptions& options)
    : cancel_(options.cancel),
      stall_timeout_(options.stall_timeout),
      minimum_rate_(options.minimum_rate),
      max_body_bytes_(options.max_body_bytes) {
    if (options.max_redirects < 0) throw std::invalid_argument("a redirect limit is negative");
    if (stall_timeout_) positive_milliseconds(*stall_timeout_);
    if (minimum_rate_) positive_milliseconds(minimum_rate_->window);
    init_curl_once();
    check_https_address(url);

    handle_.reset(curl_easy_init());
    if (!handle_) throw NetError(NetErrorKind::Other, "the request could not be set up");
    CURL* h = handle_.get();

    set_option(h, CURLOPT_URL, url.c_str());
    // No signals: handles run on pool threads, and curl's alarm-based timeouts are not safe there.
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
    if (max_body_bytes_) {
        // Refuses an answer that announces more before any of its body is read.
        set_option(h, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(std::min<std::uint64_t>(
                       *max_body_bytes_, std::numeric_limits<curl_off_t>::max())));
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

void CurlEasy::perform(Sink sink) {
    if (cancel_requested()) throw NetError(NetErrorKind::Cancelled, "the transfer was cancelled");
    sink_ = std::move(sink);
    sink_error_ = nullptr;
    cancelled_ = stalled_ = too_slow_ = too_large_ = false;
    bytes_moved_ = 0;
    body_bytes_ = 0;
    note_activity();
    window_start_ = last_activity_;
    window_bytes_ = 0;
    const CURLcode code = curl_easy_perform(handle_.get());
    sink_ = nullptr;
    if (code == CURLE_OK) return;
    if (sink_error_) std::rethrow_exception(sink_error_);
    throw_failure(code);
}

void CurlEasy::throw_failure(int curl_code) const {
    using K = NetErrorKind;
    if (cancelled_) throw NetError(K::Cancelled, "the transfer was cancelled");
    if (stalled_) throw NetError(K::Stalled, "the server stopped sending data");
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

        case CURLE_FILESIZE_EXCEEDED:
            throw NetError(K::TooLarge, "the server's answer is larger than allowed");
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
