// Whisper model downloads against a loopback HTTPS server trusted through a test CA: the table's
// rows are replaced with the size and digest of a generated body, and the server's first path
// segment picks how it answers.
#include "transcription/whisper_models.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "core/app_error.hpp"
#include "integration/net/test_pki.hpp"
#include "integration/net/test_servers.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::HttpsTestServer;
using testing::KeyAndCertificate;
using testing::run_sync;
using testing::TempDir;
using testing::TestPki;

// Each content provider below writes at most this many bytes per call. With model_body's 3,158,073
// bytes that makes 48 full pieces (48 × 65,536 = 3,145,728) and a last piece of 12,345.
constexpr std::size_t kPiece = 65536;

// Three MiB and a bit, not repeating: progress crosses three MiB steps and ends off a step.
const std::string& model_body() {
    // Built once on first use and then shared by every test and handler thread. The fixed seed
    // gives the same bytes, and so the same digest in the table, on every run.
    static const std::string body = [] {
        std::mt19937 random(5359861);
        std::string bytes(3 * 1048576 + 12345, '\0');
        for (char& c : bytes) c = static_cast<char>(random());
        return bytes;
    }();
    return body;
}

// Eight small pieces a little apart: slow, but never silent for a whole stall limit.
const std::string& trickle_body() {
    // The trickle route sends 100 bytes per provider call, so these 800 bytes go out as eight
    // pieces.
    static const std::string body(8 * 100, 't');
    return body;
}

// Lower-case hex of the SHA-256 digest, high nibble first: a byte 0xA5 becomes "a5", and the
// 32-byte digest becomes 64 characters. Markers are compared against exactly this form.
std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    return hex;
}

// Gives the upper-case form of a digest, which the marker test expects to be refused.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Reads the whole file as bytes. A missing file gives an empty string, not an error, so
// comparisons against it simply fail.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, so the file is written and closed when the statement ends. An
// existing file is truncated.
void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Folders under a temporary root. Every caller of ensure_whisper_model looks the data folder up
// first, so counting the lookups tells a test that a caller has started.
class FolderDirs : public Dirs {
  public:
    explicit FolderDirs(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path home() const override { return root_; }
    // The count is raised and waiters are woken before the missing check, so a lookup that throws
    // still counts as a caller having started.
    std::filesystem::path app_data() const override {
        {
            std::lock_guard lock(mutex_);
            ++lookups_;
            looked_up_.notify_all();
        }
        if (missing) throw DirsError("no data folder for this test");
        return root_ / "data";
    }
    std::filesystem::path app_config() const override { return root_ / "config"; }
    std::filesystem::path app_cache() const override { return root_ / "cache"; }
    std::filesystem::path resources() const override { return root_ / "resources"; }

    int lookups() const {
        std::lock_guard lock(mutex_);
        return lookups_;
    }
    // Blocks with no timeout until at least count lookups have happened in total. Callers pass the
    // count read before starting a new caller, plus one.
    void wait_for_lookups(int count) const {
        std::unique_lock lock(mutex_);
        looked_up_.wait(lock, [&] { return lookups_ >= count; });
    }

    // A test sets this to make app_data throw DirsError. FailuresBeforeAnyRequest clears it after
    // each case.
    std::atomic<bool> missing{false};

  private:
    std::filesystem::path root_;
    // The lock, condition and count are mutable because app_data and the waiters are const, yet
    // they must count and wait.
    mutable std::mutex mutex_;
    mutable std::condition_variable looked_up_;
    mutable int lookups_ = 0;
};

// A progress callback that says when its first report has come: the download's first piece is
// then in the partial file.
class FirstReport {
  public:
    // The callback captures this, so the FirstReport must outlive the download that calls it.
    ModelProgress callback() {
        return [this](std::uint64_t, std::uint64_t) {
            // The exchange lets only the first report fulfil the promise; a second set_value would
            // throw std::future_error.
            if (!reported_.exchange(true)) promise_.set_value();
        };
    }
    // Gives false after 30 seconds without a report, so callers assert instead of hanging.
    bool wait() { return future_.wait_for(30s) == std::future_status::ready; }

  private:
    std::atomic<bool> reported_{false};
    std::promise<void> promise_;
    // Initialised from promise_, which is declared above it and therefore built first.
    std::future<void> future_ = promise_.get_future();
};

// Everything a progress callback was called with, from whichever thread.
class ProgressLog {
  public:
    ModelProgress callback() {
        // Each call is appended under the lock, because reports come from the runtime's threads
        // while the test may be reading.
        return [this](std::uint64_t downloaded, std::uint64_t total) {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(downloaded, total);
        };
    }
    // Returns a copy, so callers inspect it without holding the lock.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls_;
};

// (0, size) first, (size, size) last, growing by at least a MiB between the others.
void expect_full_progress(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& calls,
                          std::uint64_t size) {
    // This is an assert, not an expect: with fewer than two calls, front and back are the same
    // call or absent, and the loop below proves nothing.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, size));
    EXPECT_EQ(calls.back(), std::make_pair(size, size));
    // Every middle report must be at least kModelProgressStep past the one before. Only the last
    // report, which lands on size, may advance by less; with model_body it comes 12,345 bytes past
    // the third MiB.
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, size);
        if (i + 1 < calls.size()) {
            EXPECT_GE(calls[i].first - calls[i - 1].first, kModelProgressStep) << i;
        } else {
            // Strictly greater, so a final report that repeats the previous one fails.
            EXPECT_GT(calls[i].first, calls[i - 1].first);
        }
    }
}

class WhisperModels : public ::testing::Test {
  protected:
    // Members are built in declaration order: temp first, because pki writes under temp.path();
    // then identity, before the server that presents it.
    WhisperModels()
        : pki(temp.path()),
          identity(pki.issue("IP:127.0.0.1")),
          server(identity),
          dirs(temp.path()) {
        ::signal(SIGPIPE, SIG_IGN);
        add_routes();
        server.start();
        source->ca_file = pki.ca_file();
        // Every table row gets model_body's size and digest, so any model name downloads the same
        // generated body. "tiny" is then pointed at the trickle body.
        for (const auto& row : whisper_models()) {
            source->overrides[row.name] = {model_body().size(), sha256_hex(model_body())};
        }
        source->overrides["tiny"] = {trickle_body().size(), sha256_hex(trickle_body())};
        // Default answer. Tests switch routes with use_route before calling ensure.
        use_route("ok");
    }

    // The route becomes the first path segment of the base URL. The client then asks for
    // /route/revision/file, which add_routes' pattern splits apart.
    void use_route(const std::string& route) { source->base_url = server.url("/" + route); }

    // These are the places the code under test is expected to write to, all under data/models in
    // the root that FolderDirs::app_data returns.
    std::filesystem::path models() const { return temp.path() / "data" / "models"; }
    std::filesystem::path model(const std::string& name) const {
        return models() / ("ggml-" + name + ".bin");
    }
    std::filesystem::path marker(const std::string& name) const {
        return models() / ("ggml-" + name + ".bin.sha256");
    }
    std::filesystem::path partial(const std::string& name) const {
        return models() / ("ggml-" + name + ".bin.part");
    }

    std::filesystem::path ensure(const std::string& name, CancelHandle cancel = nullptr,
                                 ModelProgress progress = {}) {
        ModelServices services{runtime, dirs, source};
        // A fresh handle is made per call when none is given, so cancelling one call never reaches
        // another.
        if (!cancel) cancel = make_cancel_handle();
        // run_sync blocks this thread until the coroutine finishes on the runtime and rethrows its
        // error.
        return run_sync(runtime, ensure_whisper_model(services, name, cancel, progress));
    }

    // The message of the AppError `ensure` fails with.
    std::string failure(const std::string& name, CancelHandle cancel = nullptr,
                        ModelProgress progress = {}) {
        // A success becomes a distinct text holding the path, so an EXPECT_EQ against an error
        // message fails with a readable value.
        try {
            const auto path = ensure(name, std::move(cancel), std::move(progress));
            return "no failure: " + path.string();
        } catch (const AppError& e) {
            return e.message();
        }
    }

    // Copied under the lock, because handlers append to requested from the server's threads.
    std::vector<std::string> requests() const {
        std::lock_guard lock(requests_mutex);
        return requested;
    }

    // Declared first, so it is destroyed last, after the server, folders and runtime stop touching
    // its files.
    TempDir temp;
    TestPki pki;
    KeyAndCertificate identity;
    // What the server's handlers share with the test; declared before the server, which stops
    // (and joins its handlers) before these go.
    mutable std::mutex requests_mutex;
    std::vector<std::string> requested;  // the paths asked for, in order
    // Read by a gated answer's polling loop. The test sets it once the second caller has started.
    std::atomic<bool> gate_open{false};
    std::promise<void> holding;  // set once a held answer has sent its first piece
    // Makes holding.set_value run at most once, even if several held answers reach their second
    // piece.
    std::atomic<bool> holding_set{false};
    HttpsTestServer server;
    FolderDirs dirs;
    Runtime runtime{4, 4};
    // One source shared by every ensure call through ModelServices, so changes to base_url or
    // stall_timeout apply to the next call.
    std::shared_ptr<ModelSource> source = std::make_shared<ModelSource>();

  private:
    using DataSink = httplib::DataSink;

    // The body, with Content-Length, in pieces.
    static void serve(httplib::Response& r, std::string body) {
        // The body moves into a shared_ptr owned by the provider lambda, which httplib calls after
        // this function has returned.
        auto shared = std::make_shared<std::string>(std::move(body));
        r.set_content_provider(shared->size(), "application/octet-stream",
                               [shared](std::size_t offset, std::size_t, DataSink& sink) {
                                   // The length httplib passes is ignored. Each call writes up to
                                   // kPiece bytes from offset, and httplib calls again until the
                                   // announced length is written.
                                   const std::size_t n = std::min(kPiece, shared->size() - offset);
                                   return sink.write(shared->data() + offset, n);
                               });
    }

    // No Content-Length is sent, so the client learns the size only when the chunked stream ends.
    static void serve_chunked(httplib::Response& r, std::string body) {
        auto shared = std::make_shared<std::string>(std::move(body));
        r.set_chunked_content_provider(
            "application/octet-stream", [shared](std::size_t offset, DataSink& sink) {
                // Past the end, done() closes the stream, and returning true says the call itself
                // did not fail.
                if (offset >= shared->size()) {
                    sink.done();
                    return true;
                }
                const std::size_t n = std::min(kPiece, shared->size() - offset);
                return sink.write(shared->data() + offset, n);
            });
    }

    // The first piece, then silence until the server stops (or the gate opens: then the rest).
    void serve_held(httplib::Response& r, bool gated) {
        // The full model size is announced, so the client keeps waiting on a body that is only
        // partly sent.
        r.set_content_provider(model_body().size(), "application/octet-stream",
                               [this, gated](std::size_t offset, std::size_t, DataSink& sink) {
                                   // On the first call, exactly one piece (65,536 bytes) goes out.
                                   // The client reports progress for it and has its partial file.
                                   if (offset == 0) return sink.write(model_body().data(), kPiece);
                                   // The second call means the client has the first piece. The
                                   // promise tells the test the download is now stuck mid-way.
                                   if (!holding_set.exchange(true)) holding.set_value();
                                   // Polls every 5 ms. An ungated answer leaves this loop only
                                   // when the server closes, at teardown.
                                   while (!server.closing() && !(gated && gate_open)) {
                                       std::this_thread::sleep_for(5ms);
                                   }
                                   // Returning false aborts the response, so a held transfer never
                                   // completes.
                                   if (server.closing()) return false;
                                   // Once the gate opens, the rest of the body goes in one write,
                                   // bringing the total to the announced size.
                                   return sink.write(model_body().data() + offset,
                                                     model_body().size() - offset);
                               });
    }

    void add_routes() {
        // The pattern is route, then 40 hex characters, then a file name, and q.matches[1] is the
        // route. The path is recorded before answering, so requests() counts every attempt,
        // including failed ones.
        server.routes().Get(R"(/([a-z-]+)/([0-9a-f]{40})/([\w.-]+))",
                            [this](const httplib::Request& q, httplib::Response& r) {
                                {
                                    std::lock_guard lock(requests_mutex);
                                    requested.push_back(q.path);
                                }
                                answer(q.matches[1], r);
                            });
    }

    // Each route behaves well or badly relative to the size and digest in the table. For example,
    // "long" sends 3,158,074 bytes, one past the table, and "short" sends 3,157,073.
    void answer(const std::string& route, httplib::Response& r) {
        const std::string& body = model_body();
        if (route == "ok") {
            serve(r, body);
        } else if (route == "chunked") {
            serve_chunked(r, body);
        } else if (route == "long") {
            serve(r, body + "x");
        } else if (route == "long-chunked") {
            serve_chunked(r, body + "x");
        } else if (route == "short") {
            serve(r, body.substr(0, body.size() - 1000));
        } else if (route == "wrong") {
            std::string other = body;
            // Flipping the lowest bit of the middle byte keeps the size right, so only the
            // checksum can catch it.
            other[other.size() / 2] ^= 1;
            serve(r, other);
        } else if (route == "missing") {
            r.status = 404;
            r.set_content("no such file", "text/plain");
        } else if (route == "teapot") {
            r.status = 418;
            r.set_content("no", "text/plain");
        } else if (route == "held") {
            serve_held(r, false);
        } else if (route == "gated") {
            serve_held(r, true);
        } else if (route == "trickle") {
            // Announces 800 bytes and sends 100 per call, sleeping 300 ms before every call after
            // the first. That is about 2.1 seconds in all, with no gap close to a one-second stall
            // limit.
            r.set_content_provider(trickle_body().size(), "application/octet-stream",
                                   [](std::size_t offset, std::size_t, DataSink& sink) {
                                       if (offset > 0) std::this_thread::sleep_for(300ms);
                                       return sink.write(trickle_body().data() + offset, 100);
                                   });
        } else {
            // Any other route fails with a bare 500.
            r.status = 500;
        }
    }
};

TEST_F(WhisperModels, DownloadsVerifiesInstallsAndMarks) {
    struct Case {
        const char* name;
        const char* route;
        const char* remote_file;
    };
    // Chunked: no length is announced, and the table's size is what counts.
    const Case cases[] = {
        {"base", "ok", "ggml-base.bin"},
        {"large", "ok", "ggml-large-v3-turbo.bin"},
        {"small", "chunked", "ggml-small.bin"},
    };
    // Each case downloads once and checks the stored bytes, the marker and the absence of a
    // partial file. It then asks again to see the installed model answered locally.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_route(c.route);
        ProgressLog progress;
        // Requests accumulate across cases, so each case counts from its own starting point.
        const std::size_t before = requests().size();

        EXPECT_EQ(ensure(c.name, nullptr, progress.callback()), model(c.name));

        ASSERT_EQ(requests().size(), before + 1);
        // The request path shows the route, the pinned revision and the remote file name. "large"
        // is fetched as ggml-large-v3-turbo.bin yet stored as ggml-large.bin.
        EXPECT_EQ(requests().back(),
                  std::string("/") + c.route + "/" + kModelRevision + "/" + c.remote_file);
        expect_full_progress(progress.calls(), model_body().size());
        // EXPECT_TRUE on == avoids printing three MiB of bytes when the comparison fails.
        EXPECT_TRUE(read_file(model(c.name)) == model_body()) << "the stored model differs";
        // The marker holds exactly the lower-case digest, with no line end.
        EXPECT_EQ(read_file(marker(c.name)), sha256_hex(model_body()));
        EXPECT_FALSE(std::filesystem::exists(partial(c.name)));

        // Installed now: answered from the size and the marker, without a request or a report.
        ProgressLog again;
        EXPECT_EQ(ensure(c.name, nullptr, again.callback()), model(c.name));
        EXPECT_EQ(requests().size(), before + 1);
        EXPECT_TRUE(again.calls().empty());
    }
}

TEST_F(WhisperModels, SlowBodyThatNeverFallsSilentForTheStallLimitCompletes) {
    // One second is longer than any 300 ms gap of the trickle route but shorter than the whole
    // transfer. The download can only pass if the limit measures silence, not total time.
    source->stall_timeout = 1s;
    use_route("trickle");
    ProgressLog progress;
    EXPECT_EQ(ensure("tiny", nullptr, progress.callback()), model("tiny"));
    expect_full_progress(progress.calls(), trickle_body().size());
    EXPECT_EQ(read_file(model("tiny")), trickle_body());
}

TEST_F(WhisperModels, FailedDownloadsLeaveNeitherPartialNorModel) {
    struct Case {
        const char* route;
        std::string reason;
    };
    const Case cases[] = {
        {"long", "the file is larger than expected"},
        {"long-chunked", "the file is larger than expected"},
        {"short", "the download was incomplete"},
        {"wrong", "the download didn't match the expected checksum"},
        {"missing", "HTTP 404 Not Found"},
        {"teapot", "HTTP 418 <unknown status code>"},
        {"held", "no data received for 1 seconds"},
    };
    // The held route's first piece and then silence run into this limit, which produces the "1
    // seconds" text. "long-chunked" shows that a body with no announced size is still stopped at
    // the table's size.
    source->stall_timeout = 1s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        use_route(c.route);
        ProgressLog progress;
        EXPECT_EQ(failure("base", nullptr, progress.callback()),
                  "Transcription error: Couldn't download the Whisper \"base\" model: " + c.reason);
        EXPECT_FALSE(std::filesystem::exists(partial("base")));
        EXPECT_FALSE(std::filesystem::exists(model("base")));
        EXPECT_FALSE(std::filesystem::exists(marker("base")));
        // Never past the table's size, whatever the server sends.
        for (const auto& [downloaded, total] : progress.calls()) {
            EXPECT_LE(downloaded, model_body().size());
            EXPECT_EQ(total, model_body().size());
        }
    }
    // The lock was let go on every one of those paths.
    use_route("ok");
    EXPECT_EQ(ensure("base"), model("base"));
}

TEST_F(WhisperModels, FailuresBeforeAnyRequest) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    // Names are matched exactly: case matters, and "large-v3" stays unknown even though it appears
    // inside a remote file name.
    const Case cases[] = {
        {"Base", [] {}, "Transcription error: Unknown Whisper model: Base"},
        {"large-v3", [] {}, "Transcription error: Unknown Whisper model: large-v3"},
        {"", [] {}, "Transcription error: Unknown Whisper model: "},
        {"base", [this] { dirs.missing = true; },
         "Transcription error: no data folder for this test"},
        // A file where the data folder should be: the system's text, not wrapped.
        {"base", [this] { write_file(temp.path() / "data", "a file"); },
         "Transcription error: " + std::make_error_code(std::errc::not_a_directory).message()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        c.arrange();
        // Every case fails before any request is made. A regular file named data makes creating
        // data/models fail with ENOTDIR.
        EXPECT_EQ(failure(c.name), c.message);
        EXPECT_TRUE(requests().empty());
        // Each case's arrangement is undone, so the next case starts with a working data folder.
        dirs.missing = false;
        std::filesystem::remove_all(temp.path() / "data");
    }
}

TEST_F(WhisperModels, MarkerDecidesWhetherTheModelIsInstalled) {
    const std::string digest = sha256_hex(model_body());
    const std::string one_short = model_body().substr(0, model_body().size() - 1);
    struct Case {
        const char* what;
        std::string model;
        std::optional<std::string> marker;  // nothing: no marker file
        bool installed;
    };
    const Case cases[] = {
        {"the digest alone", model_body(), digest, true},
        {"a line end after it", model_body(), digest + "\n", true},
        {"spaces around it", model_body(), "  " + digest + " \t", true},
        {"upper-case hex", model_body(), upper(digest), false},
        {"an empty marker", model_body(), "", false},
        {"no marker", model_body(), std::nullopt, false},
        {"another digest", model_body(), sha256_hex("other"), false},
        {"a model one byte short", one_short, digest, false},
    };
    // Built from the fixture's source, so the spec's size and digest are model_body's.
    const WhisperModelSpec spec = whisper_model_spec(*source, "base");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty models folder holding only its own model and marker.
        std::filesystem::remove_all(models());
        std::filesystem::create_directories(models());
        write_file(model("base"), c.model);
        if (c.marker) write_file(marker("base"), *c.marker);
        const std::size_t before = requests().size();

        // is_model_installed decides, and ensure must agree: it returns the path either way and
        // makes a request only when the model is not installed. Whitespace around the digest is
        // accepted, but the hex must be lower case and the size must match.
        EXPECT_EQ(is_model_installed(spec, model("base"), marker("base")), c.installed);
        EXPECT_EQ(ensure("base"), model("base"));

        // Absent: downloaded again, replacing the file and writing the marker.
        EXPECT_EQ(requests().size(), before + (c.installed ? 0 : 1));
        if (!c.installed) {
            EXPECT_TRUE(read_file(model("base")) == model_body());
            EXPECT_EQ(read_file(marker("base")), digest);
        }
    }
}

TEST_F(WhisperModels, CancellingEndsTheDownloadOrTheWaitForTheLock) {
    use_route("held");
    CancelHandle first = make_cancel_handle();
    FirstReport first_report;
    auto first_run = std::async(std::launch::async,
                                [&] { return failure("base", first, first_report.callback()); });
    // After the first report, the first caller holds the lock and its partial file exists.
    ASSERT_TRUE(first_report.wait());
    ASSERT_TRUE(std::filesystem::exists(partial("base")));

    // A second download, of another model, waits for the lock the first one holds.
    CancelHandle second = make_cancel_handle();
    // Counted from here, the next lookup is the second caller's, which FolderDirs says comes
    // before it reaches the lock.
    const int lookups = dirs.lookups();
    auto second_run = std::async(std::launch::async, [&] { return failure("medium", second); });
    dirs.wait_for_lookups(lookups + 1);
    second->cancel();
    EXPECT_EQ(second_run.get(), "Transcription error: Transcription cancelled");
    // Only the first caller's request exists; the cancelled second caller never reached the
    // network.
    EXPECT_EQ(requests().size(), 1u);

    // Cancelling ends a transfer that serve_held keeps stuck. The partial file must then be gone
    // and no model installed.
    first->cancel();
    EXPECT_EQ(first_run.get(), "Transcription error: Transcription cancelled");
    EXPECT_FALSE(std::filesystem::exists(partial("base")));
    EXPECT_FALSE(std::filesystem::exists(model("base")));

    // Neither kept the lock.
    use_route("ok");
    // The "medium" download succeeds, so neither cancelled caller left the lock held.
    EXPECT_EQ(ensure("medium"), model("medium"));
}

TEST_F(WhisperModels, TwoCallersForOneAbsentModelMakeOneDownload) {
    use_route("gated");
    ProgressLog first_progress, second_progress;
    auto first = std::async(std::launch::async,
                            [&] { return ensure("base", nullptr, first_progress.callback()); });
    // The first piece has been sent and the gated answer is polling, so the first caller is
    // mid-download.
    ASSERT_EQ(holding.get_future().wait_for(30s), std::future_status::ready);

    // The second caller starts while the first is mid-download and cannot finish.
    const int lookups = dirs.lookups();
    auto second = std::async(std::launch::async,
                             [&] { return ensure("base", nullptr, second_progress.callback()); });
    dirs.wait_for_lookups(lookups + 1);
    // The gate opens only after the second caller has started. The test then requires one request
    // in all, so the second caller must use the first caller's download.
    gate_open = true;

    EXPECT_EQ(first.get(), model("base"));
    EXPECT_EQ(second.get(), model("base"));
    EXPECT_EQ(requests().size(), 1u);
    expect_full_progress(first_progress.calls(), model_body().size());
    // The waiting caller gets the path but none of the first caller's progress reports.
    EXPECT_TRUE(second_progress.calls().empty());
}

// The command through the dispatcher, with the registered source pointed at this test's server.
class DownloadWhisperModelCommand : public WhisperModels {
  protected:
    // Copies the fixture's source (URL, CA file and overrides) into the ModelSource registered in
    // the app's state, so the command downloads from this test's server.
    DownloadWhisperModelCommand() { *app.state.try_get<ModelSource>() = *source; }

    // The shell's recorded events with this name, in the order they were sent.
    std::vector<testing::RecordingShell::Event> events(const std::string& name) const {
        std::vector<testing::RecordingShell::Event> found;
        for (auto& e : app.shell.events()) {
            if (e.name == name) found.push_back(e);
        }
        return found;
    }

    // Declared before app, so home is set up first and torn down after it.
    testing::TempHome home;
    testing::TestApp app;
};

TEST_F(DownloadWhisperModelCommand, AnswersNullAndReportsByEvents) {
    const Json args = {{"modelName", "base"}};
    const Answer answer = app.call("download_whisper_model", args);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, nullptr);

    const auto progress = events("model-download-progress");
    ASSERT_GE(progress.size(), 2u);
    // Compared as JSON text, so the key order and the null id are checked as well.
    EXPECT_EQ(progress.front().payload.dump(),
              R"({"id":null,"model":"base","downloaded":0,"total":)" +
                  std::to_string(model_body().size()) + "}");
    EXPECT_EQ(progress.back().payload["downloaded"], model_body().size());
    const auto done = events("whisper-model-downloaded");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].payload, Json({{"model", "base"}}));
    // The command stores the model under the app's own data folder, not under the fixture's
    // FolderDirs.
    const auto stored = app.dirs.app_data() / "models" / "ggml-base.bin";
    EXPECT_TRUE(read_file(stored) == model_body());

    // Installed: answered at once, announced again, with no progress and no request.
    const std::size_t requests_before = requests().size();
    // The second call finds the model installed, so only the done event is sent again.
    EXPECT_TRUE(app.call("download_whisper_model", args).ok);
    EXPECT_EQ(events("whisper-model-downloaded").size(), 2u);
    EXPECT_EQ(events("model-download-progress").size(), progress.size());
    EXPECT_EQ(requests().size(), requests_before);
}

TEST_F(DownloadWhisperModelCommand, FailureAnswersTheMessage) {
    struct Case {
        Json args;
        std::string error;
    };
    const Case cases[] = {
        {{{"modelName", "base"}},
         "Transcription error: Couldn't download the Whisper \"base\" model: HTTP 404 Not Found"},
        {{{"modelName", "Base"}}, "Transcription error: Unknown Whisper model: Base"},
    };
    // Points the registered source at the 404 route for the download case.
    app.state.try_get<ModelSource>()->base_url = server.url("/missing");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Answer answer = app.call("download_whisper_model", c.args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, c.error);
    }
    // Neither a failed download nor an unknown name sends any event.
    EXPECT_TRUE(app.shell.events().empty());
}

}  // namespace
}  // namespace reelhold
