#include "net/https_client.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <variant>

#include "integration/net/test_pki.hpp"
#include "integration/net/test_servers.hpp"
#include "net/http_reason_phrase.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::KeyAndCertificate;
using testing::RecordingHttpsServer;
using testing::run_sync;
using testing::TempDir;
using testing::TestPki;

// Three megabytes that do not repeat, so a lost or reordered piece changes the digest.
const std::string& big_body() {
    // Built once on first use as a function-local static. The fixed seed makes the server routes
    // and the expected digests see the same 3,145,728 bytes in every run.
    static const std::string body = [] {
        std::mt19937 random(20240611);
        std::string bytes(3 * 1024 * 1024, '\0');
        // Each byte takes the low eight bits of one 32-bit draw from the generator.
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    }();
    return body;
}

// The digest made in one call, independently of the client's running digest.
std::string one_shot_sha256(const std::string& bytes) {
    // Sized for the largest digest OpenSSL can produce; `size` receives the actual length, 32 for
    // SHA-256.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::ostringstream hex;
    for (unsigned int i = 0; i < size; ++i) {
        // Writes each byte as two lowercase hex digits, high half first, so a byte 0xAB becomes
        // "ab".
        hex << "0123456789abcdef"[digest[i] >> 4] << "0123456789abcdef"[digest[i] & 15];
    }
    return hex.str();
}

// A path that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opens with the default mode, which truncates, so an existing file is replaced by `text`.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A failure's text is shown to people and logged: it must name neither the address nor the host.
void expect_generic_text(const NetError& error, const std::string& url) {
    const std::string text = error.what();
    EXPECT_FALSE(text.empty());
    const std::string port = url.substr(url.rfind(':') + 1, 5);
    for (const std::string& leak : {url, std::string("127.0.0.1"), std::string("localhost"),
                                    std::string("other.example"), port}) {
        EXPECT_EQ(text.find(leak), std::string::npos) << "text: " << text << ", leak: " << leak;
    }
}

// Member order matters: `temp` must exist before `pki` uses its path, and `identity` before
// `server` is built from it, and the declarations below follow that order.
class HttpsClient : public ::testing::Test {
  protected:
    HttpsClient()
        : pki(temp.path()), identity(pki.issue("IP:127.0.0.1,DNS:localhost")), server(identity) {
        ::signal(SIGPIPE, SIG_IGN);  // as the app does: a client hanging up ends no server
        // Routes are registered before `start` so the server has them from its first request.
        add_routes();
        server.start();
    }

    // Trusts the test CA; the total limit only keeps a broken test from hanging.
    NetOptions options() const {
        NetOptions o;
        o.ca_file = pki.ca_file();
        o.total_timeout = 20s;
        return o;
    }

    // One destination per test; tests check whether it exists afterwards to see whether the client
    // left a file behind.
    std::filesystem::path destination() const { return temp.path() / "download.bin"; }

    // Blocks until the transfer ends; a `NetError` from the transfer comes out of this call.
    FileDownload get(const std::string& url, NetOptions o, DownloadProgress progress = {}) {
        return run_sync(runtime, https_get_to_file(runtime, url, destination(), std::move(o),
                                                   std::move(progress)));
    }

    // A runtime with two threads in each of its pools, which the waiting-transfers test exceeds on
    // purpose.
    Runtime runtime{2, 2};
    TempDir temp;
    TestPki pki;
    KeyAndCertificate identity;
    HttpsTestServer server;

  private:
    void add_routes() {
        using httplib::DataSink;
        using httplib::Request;
        using httplib::Response;
        auto& routes = server.routes();
        const char* binary = "application/octet-stream";
        // `[=]` copies the pointer to the string literal, which stays valid for the whole program.
        routes.Get("/abc", [=](const Request&, Response& r) { r.set_content("abc", binary); });
        routes.Get("/empty", [=](const Request&, Response& r) { r.set_content("", binary); });
        routes.Get("/big", [=](const Request&, Response& r) { r.set_content(big_body(), binary); });
        routes.Get("/big-chunked", [=](const Request&, Response& r) {
            // `offset` is the number of bytes already sent. Pieces of 65,536 bytes give 48 writes
            // for the 3 MiB body, then `done()`; no Content-Length is sent, so progress reports no
            // total.
            r.set_chunked_content_provider(binary, [](std::size_t offset, DataSink& sink) {
                if (offset >= big_body().size()) {
                    sink.done();
                    return true;
                }
                // Caps the last piece at what remains, for bodies that are not a multiple of the
                // piece size.
                const std::size_t n = std::min<std::size_t>(65536, big_body().size() - offset);
                return sink.write(big_body().data() + offset, n);
            });
        });
        routes.Get("/missing", [](const Request&, Response& r) {
            r.status = 404;
            r.set_content("nothing here", "text/plain");
        });
        // Headers, then silence.
        routes.Get("/stall", [this, binary](const Request&, Response& r) {
            // Announces a 1,000-byte Content-Length so the head goes out, then writes nothing, and
            // returning false ends the response.
            r.set_content_provider(1000, binary, [this](std::size_t, std::size_t, DataSink&) {
                server.hold(10s);
                return false;
            });
        });
        // A byte every 100 ms: never stalled, never done.
        routes.Get("/trickle", [this, binary](const Request&, Response& r) {
            // Announces 100,000 bytes but sends one byte per 100 ms, which would take about 10,000
            // seconds; `closing()` lets the provider stop once the server shuts down.
            r.set_content_provider(100000, binary,
                                   [this](std::size_t, std::size_t, DataSink& sink) {
                                       if (server.closing()) return false;
                                       std::this_thread::sleep_for(100ms);
                                       return sink.write("x", 1);
                                   });
        });
        // 64 KiB of a larger body, then silence.
        routes.Get("/half", [this, binary](const Request&, Response& r) {
            r.set_content_provider(big_body().size(), binary,
                                   [this](std::size_t offset, std::size_t, DataSink& sink) {
                                       // The first call writes 64 KiB; the next call, at offset
                                       // 65,536, sends nothing more, leaving the body unfinished.
                                       if (offset == 0) return sink.write(big_body().data(), 65536);
                                       server.hold(10s);
                                       return false;
                                   });
        });
        routes.Get("/to-abc", [](const Request&, Response& r) { r.set_redirect("/abc"); });
        // Redirects to itself endlessly, so only the client's redirect limit ends it.
        routes.Get("/loop", [](const Request&, Response& r) { r.set_redirect("/loop"); });
        // Sends the client from HTTPS to plain HTTP on the same port.
        routes.Get("/to-http", [this](const Request&, Response& r) {
            r.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/abc");
        });
    }
};

TEST_F(HttpsClient, StreamsTheBodyToTheFileWithItsDigestAndProgress) {
    struct Case {
        const char* path;
        std::string body;
        std::string sha256;
        bool length_known;
    };
    const Case cases[] = {
        {"/abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true},
        {"/empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", true},
        {"/big", big_body(), one_shot_sha256(big_body()), true},
        {"/big-chunked", big_body(), one_shot_sha256(big_body()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each progress call is recorded as bytes so far and the total, if known.
        std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
        auto progress = [&](std::uint64_t bytes, std::optional<std::uint64_t> total) {
            calls.emplace_back(bytes, total);
        };
        const FileDownload result = get(server.url(c.path), options(), progress);

        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.bytes_written, c.body.size());
        EXPECT_EQ(result.sha256, c.sha256);
        EXPECT_EQ(read_file(destination()), c.body);  // the empty body makes an empty file too

        // Progress comes once with 0 bytes when the head has arrived (so also for an empty
        // body), then after every piece: growing, ending at the size, with the total when the
        // server sent a Content-Length.
        ASSERT_FALSE(calls.empty());
        // The first call reports 0 bytes and the last reports the full size; for /empty the two
        // may be the same call.
        EXPECT_EQ(calls.front().first, 0u);
        EXPECT_EQ(calls.back().first, c.body.size());
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (i > 0) {
                EXPECT_GT(calls[i].first, calls[i - 1].first);
            }
            EXPECT_EQ(calls[i].second,
                      c.length_known ? std::optional<std::uint64_t>(c.body.size()) : std::nullopt);
        }
    }
}

TEST_F(HttpsClient, AnotherStatusComesBackAndLeavesTheDestinationAlone) {
    const FileDownload absent = get(server.url("/missing"), options());
    EXPECT_EQ(absent.status, 404);
    EXPECT_EQ(http_reason_phrase(absent.status), "Not Found");
    EXPECT_EQ(absent.bytes_written, 0u);
    EXPECT_EQ(absent.sha256, "");
    EXPECT_FALSE(std::filesystem::exists(destination()));

    // A 404 must leave an existing destination untouched, so the file may only be written once a
    // 200 status is seen.
    write_file(destination(), "an earlier file");
    EXPECT_EQ(get(server.url("/missing"), options()).status, 404);
    EXPECT_EQ(read_file(destination()), "an earlier file");
}

TEST(HttpReasonPhrase, RegisteredPhrasesAndEmptyForTheRest) {
    // Expects phrases for registered codes and an empty string for 306, 418 and the codes outside
    // 100 to 599, including a negative one.
    const std::pair<int, std::string_view> cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {308, "Permanent Redirect"},
        {404, "Not Found"},
        {429, "Too Many Requests"},
        {511, "Network Authentication Required"},
        {306, ""},
        {418, ""},
        {99, ""},
        {600, ""},
        {-1, ""},
    };
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(http_reason_phrase(status), phrase) << status;
}

TEST_F(HttpsClient, FollowsHttpsRedirectsOnlyWithinTheLimit) {
    struct Case {
        const char* path;
        bool follow;
        std::variant<int, NetErrorKind> outcome;  // a status, or the failure
    };
    const Case cases[] = {
        {"/to-abc", true, 200},
        {"/to-abc", false, 302},
        {"/to-http", true, NetErrorKind::Redirect},
        {"/loop", true, NetErrorKind::Redirect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.follow ? " followed" : " not followed"));
        // Removed before each case so the existence check reflects only this case.
        std::filesystem::remove(destination());
        NetOptions o = options();
        o.follow_redirects = c.follow;
        // Three redirects are more than /to-abc needs and fewer than /loop's endless chain.
        o.max_redirects = 3;
        const std::string url = server.url(c.path);
        // An int outcome means a status is expected; otherwise the transfer must throw the given
        // kind.
        if (const int* status = std::get_if<int>(&c.outcome)) {
            const FileDownload result = get(url, o);
            EXPECT_EQ(result.status, *status);
            // Only a followed redirect that ends in 200 writes the file; an unfollowed 302 leaves
            // none.
            EXPECT_EQ(std::filesystem::exists(destination()), *status == 200);
            if (*status == 200) {
                EXPECT_EQ(read_file(destination()), "abc");
            }
            continue;
        }
        try {
            get(url, o);
            ADD_FAILURE() << "no failure";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), std::get<NetErrorKind>(c.outcome)) << e.what();
            expect_generic_text(e, url);
        }
        EXPECT_FALSE(std::filesystem::exists(destination()));
    }
}

TEST_F(HttpsClient, FailuresHaveTheirKindAndATextWithoutTheAddress) {
    // A server whose certificate, from the trusted CA, names another host.
    const KeyAndCertificate other_identity = pki.issue("DNS:other.example");
    HttpsTestServer other_name(other_identity);
    other_name.routes().Get("/abc", [](const httplib::Request&, httplib::Response& r) {
        r.set_content("abc", "text/plain");
    });
    other_name.start();
    // A socket that is listening but never answers, so a connection can open while no TLS
    // handshake follows.
    const testing::ListeningSocket never_answers;

    struct Case {
        const char* name;
        std::string url;
        std::function<void(NetOptions&)> adjust;
        NetErrorKind kind;
    };
    const Case cases[] = {
        {"stalled after the headers", server.url("/stall"),
         [](NetOptions& o) { o.stall_timeout = 1s; }, NetErrorKind::Stalled},
        {"total limit while bytes trickle", server.url("/trickle"),
         [](NetOptions& o) {
             o.stall_timeout = 1s;
             // The trickle never goes a second without a byte, so the stall limit never fires and
             // only the 1.5 s total limit can end it.
             o.total_timeout = 1500ms;
         },
         NetErrorKind::TimedOut},
        {"no TLS answer within the connect limit",
         testing::loopback_url(never_answers.port(), "/abc"),
         [](NetOptions& o) { o.connect_timeout = 1s; }, NetErrorKind::TimedOut},
        {"no head within its limit", testing::loopback_url(never_answers.port(), "/abc"),
         [](NetOptions& o) {
             // The connect limit is made long so that only the one-second head limit can end the
             // wait.
             o.connect_timeout = 30s;
             o.head_timeout = 1s;
         },
         NetErrorKind::TimedOut},
        {"stalled after the head, with a head limit", server.url("/stall"),
         [](NetOptions& o) {
             // The head arrives at once, so the 30 s head limit is met and the one-second stall
             // limit is what fires.
             o.head_timeout = 30s;
             o.stall_timeout = 1s;
         },
         NetErrorKind::Stalled},
        {"slower than the speed limit", server.url("/trickle"),
         [](NetOptions& o) {
             // About ten bytes a second is far below 1,000 bytes per second, so the speed limit
             // reports `Stalled` well before the 20 s total limit.
             o.low_speed = NetOptions::LowSpeedLimit{1000, 1s};
         },
         NetErrorKind::Stalled},
        {"a body over its size limit", server.url("/big"),
         [](NetOptions& o) { o.max_body_bytes = 1000; }, NetErrorKind::TooLarge},
        {"nobody listening", testing::loopback_url(testing::closed_loopback_port(), "/abc"),
         [](NetOptions&) {}, NetErrorKind::Connect},
        {"certificate for another name", other_name.url("/abc"), [](NetOptions&) {},
         NetErrorKind::Certificate},
        {"certificate authority unknown to the system", server.url("/abc"),
         [](NetOptions& o) { o.ca_file.reset(); }, NetErrorKind::Certificate},
        {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/abc",
         [](NetOptions&) {}, NetErrorKind::Address},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetOptions o = options();
        // Each case changes only its own copy of the options.
        c.adjust(o);
        try {
            const FileDownload result = get(c.url, o);
            ADD_FAILURE() << "answered " << result.status;
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            expect_generic_text(e, c.url);
        }
        // After every failure no file may remain at the destination.
        EXPECT_FALSE(std::filesystem::exists(destination()));
    }
}

TEST_F(HttpsClient, CancelMidBodyRemovesThePartialFile) {
    NetOptions o = options();
    // The handle is shared with the test thread, which cancels while the transfer runs on another
    // thread.
    o.cancel = make_cancel_handle();
    std::promise<bool> first_bytes;  // whether the file existed when the first bytes were written
    bool reported = false;
    auto progress = [&](std::uint64_t, std::optional<std::uint64_t>) {
        // `exchange` makes only the first progress call set the promise, because setting a promise
        // twice throws `std::future_error`.
        if (!std::exchange(reported, true))
            first_bytes.set_value(std::filesystem::exists(destination()));
    };
    auto download =
        std::async(std::launch::async, [&] { return get(server.url("/half"), o, progress); });

    auto written = first_bytes.get_future();
    // Waits up to ten seconds for the first progress call before cancelling.
    ASSERT_EQ(written.wait_for(10s), std::future_status::ready);
    // The file existed once the first bytes arrived, so its absence afterwards shows the client
    // removed it, not that it was never made.
    EXPECT_TRUE(written.get());
    o.cancel->cancel();  // from another thread than the transfer's, while the server is silent
    try {
        download.get();
        ADD_FAILURE() << "the download finished";
    } catch (const NetError& e) {
        EXPECT_EQ(e.kind(), NetErrorKind::Cancelled);
        expect_generic_text(e, server.url("/half"));
    }
    EXPECT_FALSE(std::filesystem::exists(destination()));
}

// More transfers wait than the runtime has threads of either kind, and the blocking pool and the
// task pool still serve other work; cancelling ends each of them.
TEST_F(HttpsClient, WaitingTransfersHoldNoThread) {
    // Eight transfers in all, four POSTs and four GETs, against two threads in each pool.
    constexpr int kEach = 4;
    std::vector<CancelHandle> cancels;
    auto cancellable = [&] {
        NetOptions o = options();
        // With no total limit, only the cancel handles can end these transfers.
        o.total_timeout.reset();
        o.cancel = make_cancel_handle();
        // Collects each handle so the test can cancel every transfer below; the lambda captures
        // `cancels` by reference.
        cancels.push_back(o.cancel);
        return o;
    };
    // Half wait for a secure handshake that never comes, half for a body that never comes.
    const testing::ListeningSocket never_answers;
    std::vector<std::future<PostReply>> posts;
    std::vector<std::future<FileDownload>> gets;
    for (int i = 0; i < kEach; ++i) {
        // `use_future` turns each coroutine into a future whose `get()` rethrows the transfer's
        // exception.
        posts.push_back(asio::co_spawn(
            runtime.tasks(),
            https_post_json(runtime, testing::loopback_url(never_answers.port(), "/x"), {}, "{}",
                            cancellable()),
            asio::use_future));
        gets.push_back(
            asio::co_spawn(runtime.tasks(),
                           https_get_to_file(runtime, server.url("/stall"),
                                             temp.path() / std::to_string(i), cancellable()),
                           asio::use_future));
    }
    // A blocking job that finishes within ten seconds shows the blocking pool is not occupied by
    // the waiting transfers.
    auto blocking = [] { return 7; };
    auto probe = asio::co_spawn(runtime.tasks(), run_blocking(runtime, blocking), asio::use_future);
    EXPECT_EQ(probe.wait_for(10s), std::future_status::ready);
    // Zero-wait checks confirm every transfer is still pending, neither finished nor failed.
    for (auto& post : posts) EXPECT_EQ(post.wait_for(0s), std::future_status::timeout);
    for (auto& get : gets) EXPECT_EQ(get.wait_for(0s), std::future_status::timeout);

    for (auto& cancel : cancels) cancel->cancel();
    // Generic so the same checks serve both `PostReply` and `FileDownload` futures.
    auto expect_cancelled = [](auto& future) {
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
        try {
            future.get();
            ADD_FAILURE() << "a transfer finished";
        } catch (const NetError& e) {
            EXPECT_EQ(e.kind(), NetErrorKind::Cancelled) << e.what();
        }
    };
    for (auto& post : posts) expect_cancelled(post);
    for (auto& get : gets) expect_cancelled(get);
    // No cancelled GET may leave its numbered file behind.
    for (int i = 0; i < kEach; ++i) {
        EXPECT_FALSE(std::filesystem::exists(temp.path() / std::to_string(i)));
    }
}

// The header lines of a raw request, without the request line.
std::vector<std::string> header_lines(const std::string& head) {
    std::vector<std::string> lines;
    std::istringstream in(head);
    std::string line;
    // Discards the request line, so only header lines are collected.
    std::getline(in, line);
    while (std::getline(in, line)) {
        // Removes the CR left by splitting on LF, so lines compare with plain text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> names_of(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    // Keeps the text before the first colon; a line with no colon is kept whole.
    for (const auto& line : lines) names.push_back(line.substr(0, line.find(':')));
    return names;
}

TEST_F(HttpsClient, PostSendsHeadersInOrderAndAnswersStatusTypeAndBody) {
    struct Case {
        const char* name;
        HttpHeaders headers;
        std::string body;
        std::string answer;
        std::vector<std::string> sent_names;  // every header line of the request, in order
        int status;
        std::string content_type;
        std::string reply;
    };
    const std::string large(2 * 1024 * 1024, 'j');  // large enough for curl to want 100-continue
    // When the caller gives no Content-Type, the client is expected to add its own after the
    // caller's headers and before Content-Length; a caller's lower-case content-type replaces it.
    const Case cases[] = {
        {"an API call",
         {{"x-api-key", "test-key"},
          {"anthropic-version", "2023-06-01"},
          {"content-type", "application/json"}},
         R"({"prompt":"hi"})",
         "HTTP/1.1 201 Created\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}",
         {"Host", "x-api-key", "anthropic-version", "content-type", "Content-Length"},
         201,
         "application/json; charset=utf-8",
         R"({"ok":true})"},
        {"no content type given, an empty value, a large body",
         {{"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}},
         "\"" + large + "\"",
         "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n"
         "Connection: close\r\n\r\nbad",
         {"Host", "X-B", "X-A", "X-Empty", "Content-Type", "Content-Length"},
         400,
         "text/plain",
         "bad"},
        {"a redirect is answered, not followed",
         {{"x-api-key", "test-key"}},
         "{}",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n"
         "Connection: close\r\n\r\n",
         {"Host", "x-api-key", "Content-Type", "Content-Length"},
         307,
         "",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Records the request it receives and replies with the canned bytes in `c.answer`.
        RecordingHttpsServer recorder(identity, c.answer);
        const PostReply reply = run_sync(
            runtime,
            https_post_json(runtime, recorder.url("/v1/messages"), c.headers, c.body, options()));
        const testing::RecordedRequest request = recorder.request();

        EXPECT_EQ(request.head.substr(0, request.head.find("\r\n")), "POST /v1/messages HTTP/1.1");
        const std::vector<std::string> lines = header_lines(request.head);
        EXPECT_EQ(names_of(lines), c.sent_names);
        for (const auto& [name, value] : c.headers) {
            // An empty value is expected as "Name:" with no space after the colon.
            const std::string line = value.empty() ? name + ":" : name + ": " + value;
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
        }
        // The client's own Content-Type is checked only in cases that list it; the first case
        // sends the caller's lower-case header instead.
        if (std::find(c.sent_names.begin(), c.sent_names.end(), "Content-Type") !=
            c.sent_names.end()) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), "Content-Type: application/json"),
                      lines.end());
        }
        // For the large case this is 2,097,154: the 2 MiB of 'j' plus two quotes.
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Content-Length: " + std::to_string(c.body.size())),
                  lines.end());
        // `EXPECT_TRUE` with `==` keeps a failure from printing two megabytes of body.
        EXPECT_TRUE(request.body == c.body) << "the body arrived changed";

        EXPECT_EQ(reply.status, c.status);
        // The 307 reply sends no Content-Type, so an empty string is expected.
        EXPECT_EQ(reply.content_type, c.content_type);
        EXPECT_EQ(reply.body, c.reply);
    }
}

TEST_F(HttpsClient, PostRefusesHeadersThatWouldChangeTheRequest) {
    // A space in a name, an empty name, CR LF or a bare LF in a value, and an embedded NUL.
    const HttpHeaders cases[] = {
        {{"Bad Name", "1"}},
        {{"", "1"}},
        {{"X-Ok", "1\r\nX-Injected: 1"}},
        {{"X-Ok", "1\nX-Injected: 1"}},
        {{"X-Ok", std::string("1\0X", 3)}},
    };
    // Nothing listens at this address, so the expected `std::invalid_argument` has to come from
    // checking the headers, not from the connection.
    const std::string url = testing::loopback_url(testing::closed_loopback_port(), "/v1/messages");
    for (const HttpHeaders& headers : cases) {
        EXPECT_THROW(run_sync(runtime, https_post_json(runtime, url, headers, "{}", options())),
                     std::invalid_argument);
    }
}

}  // namespace
}  // namespace reelhold
