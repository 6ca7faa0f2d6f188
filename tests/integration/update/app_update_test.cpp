// check_app_update and install_app_update against a loopback HTTPS server with a test CA, with
// packages made with tar and signed by a key pair minisign makes in the test. The installation
// folder is a lib/reelhold folder in a temporary prefix; the restart is recorded, not run.
#include "update/app_update.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "core/strict_json.hpp"
#include "integration/net/test_servers.hpp"
#include "integration/update/minisign_keys.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::HttpsTestServer;
using testing::KeyAndCertificate;
using testing::MinisignKeyPair;
using testing::read_file_text;
using testing::run_or_throw;
using testing::run_sync;
using testing::shell_quote;
using testing::TempDir;
using testing::TestPki;

// Truncates the file and writes the bytes. The temporary stream closes at the end of the
// statement.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Standard base64 with '=' padding. Full 3-byte groups give four characters each; a one-byte tail
// gives two characters and "==", a two-byte tail three characters and "=". For example, "ab" gives
// v = 0x616200, indexes 24, 22 and 8, and so "YWI=".
std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // i + 2 < size admits only complete groups, so the loop ends with i at the first byte of the
    // tail.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        // Four 6-bit fields, highest first, at shifts 18, 12, 6 and 0.
        for (int s = 18; s >= 0; s -= 6) out += alphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The answer of a route: the body and how it is sent.
struct Served {
    // Endless: chunked pieces of `body` with no end. Trickle: one byte of `body` every `pause`,
    // chunked. Announced: a Content-Length of `announced` and `body` repeated until the client
    // stops reading.
    enum class How { Sized, Chunked, Missing, Endless, Trickle, Announced };
    How how = How::Sized;
    std::string body;
    std::size_t pieces = 1;  // Sized: written in this many pieces
    // Trickle: the delay before each byte.
    std::chrono::milliseconds pause{0};
    // Announced: the Content-Length sent, independent of the body's real length.
    std::uint64_t announced = 0;
};

class AppUpdate : public ::testing::Test {
  public:
    AppUpdate()
        : pki(temp.path()), identity(pki.issue("IP:127.0.0.1,DNS:localhost")), server(identity) {
        ::signal(SIGPIPE, SIG_IGN);
        // The manifest's temporary folders go here, where a test can see what is left.
        scratch = temp.path() / "tmp";
        std::filesystem::create_directories(scratch);
        // The caller's TMPDIR, if set, is kept for the destructor to restore.
        const char* tmpdir = std::getenv("TMPDIR");
        if (tmpdir) saved_tmpdir = tmpdir;
        ::setenv("TMPDIR", scratch.c_str(), 1);
        server.routes().Get(R"(/(.+))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                Served served;
                                {
                                    std::lock_guard lock(mutex);
                                    // The route is copied under the lock and served after the lock
                                    // is released, so tests can change routes while a response is
                                    // still streaming.
                                    auto it = routes.find(request.matches[1]);
                                    if (it == routes.end()) {
                                        // Unknown paths, including routes a test has erased, get a
                                        // 404.
                                        served.how = Served::How::Missing;
                                    } else {
                                        served = it->second;
                                    }
                                }
                                serve(served, response);
                            });
        server.start();

        // The executable sits at prefix/lib/reelhold/reelhold, the layout obtain_updater accepts
        // as an installation folder (see UpdaterAvailability).
        install_dir = temp.path() / "prefix/lib/reelhold";
        std::filesystem::create_directories(install_dir);
        write_executable(install_dir / "reelhold", "old version");
        // Only the old version has this file, so a test can tell whether the whole folder was
        // replaced.
        write_file(install_dir / "old-only.txt", "old");

        UpdaterConfig config;
        config.endpoint = server.url("/latest.json");
        config.public_key = key.public_base64();
        config.ca_file = pki.ca_file();
        // Built once per test. Tests may change its endpoint and limits afterwards.
        updater = obtain_updater(config, install_dir / "reelhold");
    }

    // Each response gets its own shared copy of the route's body, because the providers run after
    // this function returns.
    static void serve(const Served& served, httplib::Response& response) {
        const char* binary = "application/octet-stream";
        auto body = std::make_shared<std::string>(served.body);
        switch (served.how) {
            case Served::How::Missing:
                response.status = 404;
                response.set_content("nothing here", "text/plain");
                return;
            case Served::How::Chunked:
                response.set_chunked_content_provider(
                    binary, [body](std::size_t offset, httplib::DataSink& sink) {
                        if (offset >= body->size()) {
                            sink.done();
                            return true;
                        }
                        // Sends 4096-byte chunks until the body is used up, then calls done().
                        std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
                        return sink.write(body->data() + offset, n);
                    });
                return;
            case Served::How::Endless:
                response.set_chunked_content_provider(
                    binary, [body](std::size_t, httplib::DataSink& sink) {
                        // offset is ignored: every call writes the same body and done() never
                        // comes, so only the client can end this stream.
                        return sink.write(body->data(), body->size());
                    });
                return;
            case Served::How::Trickle: {
                auto pause = served.pause;
                response.set_chunked_content_provider(
                    binary, [body, pause](std::size_t offset, httplib::DataSink& sink) {
                        // Sends one byte after each pause, and offset modulo size cycles through
                        // the body, so the stream never ends. For example, "{" with a 100 ms pause
                        // gives 10 bytes a second.
                        std::this_thread::sleep_for(pause);
                        return sink.write(body->data() + offset % body->size(), 1);
                    });
                return;
            }
            case Served::How::Announced:
                response.set_content_provider(
                    served.announced, binary,
                    [body](std::size_t, std::size_t, httplib::DataSink& sink) {
                        return sink.write(body->data(), body->size());
                    });
                return;
            case Served::How::Sized: {
                // The piece is the body size divided by pieces, and at least 1 byte. For example,
                // a 1,000,500-byte body in 10,000 pieces gives 100-byte writes and 10,005 calls.
                std::size_t piece = std::max<std::size_t>(1, body->size() / served.pieces);
                response.set_content_provider(
                    body->size(), binary,
                    [body, piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        std::size_t n = std::min(piece, body->size() - offset);
                        return sink.write(body->data() + offset, n);
                    });
                return;
            }
        }
    }

    // Restores TMPDIR to its old value, or unsets it if it was unset, so later tests see the
    // original environment.
    ~AppUpdate() override {
        if (saved_tmpdir) {
            ::setenv("TMPDIR", saved_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    static void write_executable(const std::filesystem::path& path, const std::string& text) {
        // The script echoes its text, so tests tell the old and new versions apart by reading the
        // file.
        write_file(path, "#!/bin/sh\necho '" + text + "'\n");
        // owner_all gives read, write and execute to the owner only.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Replaces any earlier answer for this path; the change applies from the next request.
    void route(const std::string& path, Served served) {
        std::lock_guard lock(mutex);
        routes[path] = std::move(served);
    }

    // A package of an installation folder holding `files` (the executable among them when
    // `with_executable`), padded with `padding` bytes that do not compress; `arrange` may add to
    // the folder before it is packed.
    std::string make_package(
        bool with_executable, std::size_t padding = 0,
        const std::function<void(const std::filesystem::path&)>& arrange = {}) {
        // The counter gives each package its own folder and archive name.
        auto folder = temp.path() / ("package-" + std::to_string(++packages));
        std::filesystem::create_directories(folder);
        if (with_executable) write_executable(folder / "reelhold", "new version");
        write_file(folder / "new-only.txt", "new");
        if (padding > 0) {
            // The fixed seed gives the same padding on every call. Random bytes keep the gzip
            // archive about as large as the padding.
            std::mt19937 random(7);
            std::string bytes(padding, '\0');
            for (auto& b : bytes) b = static_cast<char>(random());
            write_file(folder / "padding.bin", bytes);
        }
        if (arrange) arrange(folder);
        auto archive = temp.path() / ("package-" + std::to_string(packages) + ".tar.gz");
        // -C with "." packs the folder's contents rather than the folder itself, so the package's
        // top level is the installation folder.
        run_or_throw("tar -czf " + shell_quote(archive.string()) + " -C " +
                     shell_quote(folder.string()) + " .");
        return archive.string();
    }

    // Serves the manifest for `version` naming the package at /package.tar.gz, signed by
    // `signer` for `signed_version`.
    void publish(const std::string& version, const std::string& package,
                 const MinisignKeyPair& signer, Served::How how = Served::How::Sized,
                 std::size_t pieces = 1, std::optional<std::string> signed_version = {}) {
        // The trusted text binds the version and the file name. signed_version lets a test sign
        // for a version other than the published one.
        std::string signature =
            signer.sign(package, "version:" + signed_version.value_or(version) + " file:pkg");
        Json manifest;
        manifest["version"] = version;
        manifest["notes"] = "Release notes";
        manifest["pub_date"] = "2026-01-15T09:30:00Z";
        // Only a linux-x86_64 package is listed.
        manifest["platforms"]["linux-x86_64"] = {{"url", server.url("/package.tar.gz")},
                                                 {"signature", base64(signature)}};
        // Replaces both routes. A test may still override either one after calling this.
        route("latest.json", {Served::How::Sized, manifest.dump(), 1});
        // Served from the archive's bytes as they are now; later changes to the file don't reach
        // the route.
        route("package.tar.gz", {how, read_file_text(package), pieces});
    }

    // Blocks until check_app_update_with has finished on the runtime; its AppError reaches the
    // caller.
    Json check() { return run_sync(runtime, check_app_update_with(runtime, updater)); }

    // Runs an installation; answers the AppError's message or nothing on success.
    std::optional<std::string> install() {
        // Events are stored under the lock, because emit may run on the runtime's threads.
        UpdateEmit emit = [this](Json payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(payload));
        };
        // The restart is counted, not performed, so the test process keeps running.
        std::function<void()> restart = [this] { ++restarts; };
        try {
            run_sync(runtime, [&]() -> asio::awaitable<bool> {
                co_await install_app_update_with(runtime, updater, installing, emit, restart);
                co_return true;
            }());
        } catch (const AppError& e) {
            return e.message();
        }
        return std::nullopt;
    }

    std::vector<std::string> event_texts() {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const auto& e : events) texts.push_back(e.dump());
        return texts;
    }

    // The old version in place, and nothing of the update on disk.
    bool untouched() const {
        // The .new, .update and .old names are siblings of the installation folder, in its parent.
        auto parent = install_dir.parent_path();
        return read_file_text(install_dir / "reelhold").find("old version") != std::string::npos &&
               std::filesystem::exists(install_dir / "old-only.txt") &&
               !std::filesystem::exists(parent / "reelhold.new") &&
               !std::filesystem::exists(parent / "reelhold.update") &&
               !std::filesystem::exists(parent / "reelhold.old") && !manifest_folder_left();
    }

    // Looks in scratch, where TMPDIR points, for folders whose names start with reelhold-update-.
    bool manifest_folder_left() const {
        for (const auto& entry : std::filesystem::directory_iterator(scratch)) {
            if (entry.path().filename().string().starts_with("reelhold-update-")) return true;
        }
        return false;
    }

    Runtime runtime{2, 2};
    TempDir temp;
    std::filesystem::path scratch;
    std::optional<std::string> saved_tmpdir;
    TestPki pki;
    KeyAndCertificate identity;
    HttpsTestServer server;
    MinisignKeyPair key;
    std::filesystem::path install_dir;
    Updater updater;
    std::mutex mutex;
    std::map<std::string, Served> routes;
    std::vector<Json> events;
    // The flag shared with install_app_update_with. OneInstallationAtATime sets it by hand to
    // stand for a running installation.
    std::atomic<bool> installing{false};
    int restarts = 0;
    int packages = 0;
};

TEST_F(AppUpdate, MissingManifestFailsTheCheckWithoutTheAddress) {
    // Both check and install fetch the manifest first, so both must fail with the same text.
    for (bool installing : {false, true}) {
        std::string message;
        try {
            if (installing) {
                // On success, install's empty text makes the comparison fail.
                message = install().value_or("");
            } else {
                check();
            }
        } catch (const AppError& e) {
            message = e.message();
        }
        EXPECT_EQ(message,
                  "Network error: Update check failed: the update manifest could not be fetched: "
                  "404 Not Found");
    }
    EXPECT_TRUE(event_texts().empty());
    EXPECT_TRUE(untouched());
}

TEST_F(AppUpdate, UnreachableOrBrokenManifestFailsTheCheckWithoutTheAddress) {
    const std::string prefix = "Network error: Update check failed: ";
    struct Broken {
        const char* name;
        std::function<void(AppUpdate&)> arrange;
        std::string detail;  // empty: any text of the HTTPS client after the prefix
    };
    const std::vector<Broken> cases = {
        {"ClosedPort",
         [](AppUpdate& t) {
             t.updater.endpoint =
                 testing::loopback_url(testing::closed_loopback_port(), "/latest.json");
         },
         ""},
        {"NotJson",
         [](AppUpdate& t) {
             t.route("latest.json", {Served::How::Sized, "<html>", 1});
         },
         "the update manifest is not a JSON object"},
        {"NoPackageForLinux",
         [](AppUpdate& t) {
             t.route("latest.json",
                     {Served::How::Sized, R"({"version":"0.3.0","platforms":{}})", 1});
         },
         "the update manifest has no package for this platform"},
    };
    // ClosedPort changes the endpoint, so each case starts again from the fixture's endpoint.
    const std::string endpoint = updater.endpoint;
    for (const auto& c : cases) {
        updater.endpoint = endpoint;
        c.arrange(*this);
        std::string message;
        try {
            check();
        } catch (const AppError& e) {
            message = e.message();
        }
        // Asserted, because substr below needs the prefix to be there.
        ASSERT_TRUE(message.starts_with(prefix)) << c.name << ": " << message;
        if (!c.detail.empty()) {
            EXPECT_EQ(message.substr(prefix.size()), c.detail) << c.name;
        }
        // No part of the manifest's address may appear in the message.
        for (const std::string& leak :
             {std::string("127.0.0.1"), std::string("latest.json"), std::string("https://")}) {
            EXPECT_EQ(message.find(leak), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST_F(AppUpdate, NoNewerReleaseAnswersNullAndInstallsNothing) {
    std::string package = make_package(true);
    // check reports the current version as 0.2.0. An older version, the same version and a
    // pre-release of it are all not newer.
    for (const char* version : {"0.1.9", "0.2.0", "0.2.0-rc.1"}) {
        publish(version, package, key);
        EXPECT_EQ(check(), Json(nullptr)) << version;
        EXPECT_EQ(install(), "Internal error: No update available") << version;
    }
    EXPECT_TRUE(event_texts().empty());
    EXPECT_TRUE(untouched());
}

TEST_F(AppUpdate, NewerReleaseIsDescribedWithAndWithoutNotesAndDate) {
    publish("0.3.0", make_package(true), key);
    // pub_date appears in the updater's date format, and notes become body.
    EXPECT_EQ(check().dump(), R"({"currentVersion":"0.2.0","latestVersion":"0.3.0",)"
                              R"("date":"2026-01-15 9:30:00.0 +00:00:00","body":"Release notes"})");

    // This manifest has no notes or pub_date and an empty signature, yet check still describes the
    // release, with null date and body.
    Json bare = {{"version", "0.2.1"},
                 {"platforms",
                  {{"linux-x86_64", {{"url", server.url("/package.tar.gz")}, {"signature", ""}}}}}};
    route("latest.json", {Served::How::Sized, bare.dump(), 1});
    EXPECT_EQ(check().dump(),
              R"({"currentVersion":"0.2.0","latestVersion":"0.2.1","date":null,"body":null})");
}

TEST_F(AppUpdate, UnannouncedSizeReportsPercentZeroOnceThenInstallsAndRestarts) {
    // 200,000 incompressible bytes make a package that spans many 4096-byte chunks, sent with no
    // Content-Length.
    publish("0.3.0", make_package(true, 200000), key, Served::How::Chunked);
    EXPECT_EQ(install(), std::nullopt);
    // Without a total, the only percent reported is 0.
    EXPECT_EQ(event_texts(),
              (std::vector<std::string>{R"({"status":"downloading","version":"0.3.0"})",
                                        R"({"status":"downloading","percent":0,"version":"0.3.0"})",
                                        R"({"status":"installing"})"}));
    EXPECT_EQ(restarts, 1);
    // Swapped: the new folder in place, the old one beside it until the next start.
    auto parent = install_dir.parent_path();
    EXPECT_NE(read_file_text(install_dir / "reelhold").find("new version"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(install_dir / "new-only.txt"));
    EXPECT_FALSE(std::filesystem::exists(install_dir / "old-only.txt"));
    EXPECT_TRUE(std::filesystem::exists(parent / "reelhold.old/old-only.txt"));
    EXPECT_FALSE(std::filesystem::exists(parent / "reelhold.new"));
    EXPECT_FALSE(std::filesystem::exists(parent / "reelhold.update"));

    // Removes the .old folder that the swap left and keeps the installed version.
    clean_up_after_updates(install_dir / "reelhold");
    EXPECT_FALSE(std::filesystem::exists(parent / "reelhold.old"));
    EXPECT_TRUE(std::filesystem::exists(install_dir / "reelhold"));
}

TEST_F(AppUpdate, TenThousandPiecesGiveAtMostOneEventPerPercent) {
    // 1,000,000 padding bytes in 10,000 pieces give writes of about 100 bytes, far more calls than
    // there are percent steps.
    publish("0.3.0", make_package(true, 1000000), key, Served::How::Sized, 10000);
    EXPECT_EQ(install(), std::nullopt);
    auto texts = event_texts();
    ASSERT_GE(texts.size(), 3u);
    // At most 103 events: the opening event, at most 101 percent events (0 through 100) and the
    // installing event.
    EXPECT_LE(texts.size(), 103u);
    EXPECT_EQ(texts.front(), R"({"status":"downloading","version":"0.3.0"})");
    EXPECT_EQ(texts[texts.size() - 2],
              R"({"status":"downloading","percent":100,"version":"0.3.0"})");
    EXPECT_EQ(texts.back(), R"({"status":"installing"})");
    std::lock_guard lock(mutex);
    // Starting at events[1], the first percent event, and ending before installing, each percent
    // must be strictly above the one before, so no percent repeats.
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        EXPECT_LT(events[i - 1]["percent"].get<int>(), events[i]["percent"].get<int>());
    }
    EXPECT_EQ(restarts, 1);
}

TEST_F(AppUpdate, OneInstallationAtATime) {
    publish("0.3.0", make_package(true), key);
    // Setting the flag by hand stands for an installation already running.
    installing = true;
    EXPECT_EQ(install(), "Internal error: Install failed: another installation is running");
    EXPECT_TRUE(event_texts().empty());
    EXPECT_TRUE(untouched());
    // The refused call leaves the flag as it found it.
    EXPECT_TRUE(installing);

    installing = false;
    EXPECT_EQ(install(), std::nullopt);
    EXPECT_EQ(restarts, 1);
}

struct RefusedCase {
    const char* name;
    // Publishes the release the installation must refuse.
    std::function<void(AppUpdate&, const MinisignKeyPair& other)> publish;
    const char* message;
};

TEST_F(AppUpdate, RefusedPackagesChangeNothing) {
    MinisignKeyPair other;
    const std::vector<RefusedCase> cases = {
        {"AnotherKey",
         [](AppUpdate& t, const MinisignKeyPair& o) {
             t.publish("0.3.0", t.make_package(true), o);
         },
         "Network error: Download failed: the signature was made with another key"},
        {"SignedForAnotherVersion",
         [](AppUpdate& t, const MinisignKeyPair&) {
             t.publish("0.3.0", t.make_package(true), t.key, Served::How::Sized, 1, "0.2.5");
         },
         "Network error: Download failed: the package is signed for another version"},
        {"PackageMissing",
         [](AppUpdate& t, const MinisignKeyPair&) {
             t.publish("0.3.0", t.make_package(true), t.key);
             std::lock_guard lock(t.mutex);
             t.routes.erase("package.tar.gz");
         },
         "Network error: Download failed: the package could not be fetched: 404 Not Found"},
        {"NoExecutable",
         [](AppUpdate& t, const MinisignKeyPair&) {
             t.publish("0.3.0", t.make_package(false), t.key);
         },
         "Internal error: Install failed: the package does not hold the application's "
         "executable"},
    };
    // Cases share the fixture. Events are cleared per case, while untouched and zero restarts show
    // that earlier cases left nothing behind.
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            events.clear();
        }
        c.publish(*this, other);
        EXPECT_EQ(install(), c.message) << c.name;
        auto texts = event_texts();
        bool installing_told =
            std::find(texts.begin(), texts.end(), R"({"status":"installing"})") != texts.end();
        // Only refusals found after the download, the "Internal error" ones, have already sent the
        // installing event.
        EXPECT_EQ(installing_told, std::string(c.message).starts_with("Internal")) << c.name;
        EXPECT_TRUE(untouched()) << c.name;
        EXPECT_EQ(restarts, 0) << c.name;
        // The flag is cleared again on every refusal.
        EXPECT_FALSE(installing) << c.name;
    }
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
std::uint64_t status_kib(const std::string& field) {
    // Lines look like "VmRSS:   12345 kB"; stoull skips the spaces after the colon and stops at
    // the unit. An absent field gives 0.
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Starts the peak resident size afresh at the present one.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct BoundCase {
    const char* name;
    // Shortens the limits and serves what must be refused.
    std::function<void(AppUpdate&)> arrange;
    const char* message;
};

TEST_F(AppUpdate, TransfersEndAtTheirBoundsAndLeaveNothing) {
    // 64 KiB of one letter, which the Endless and Announced answers repeat.
    const std::string noise(64 * 1024, 'x');
    const std::vector<BoundCase> cases = {
        {"EndlessManifest",
         [&](AppUpdate& t) {
             t.route("latest.json", {Served::How::Endless, noise});
         },
         "Network error: Update check failed: the update manifest is larger than 1 MiB"},
        {"HugeAnnouncedManifest",
         [&](AppUpdate& t) {
             // 600 << 20 bytes announces 600 MiB, far over the 1 MiB manifest cap, while only 64
             // KiB is written per call.
             t.route("latest.json",
                     {Served::How::Announced, noise, 1, {}, std::uint64_t{600} << 20});
         },
         "Network error: Update check failed: the update manifest is larger than 1 MiB"},
        {"TricklingManifest",
         [](AppUpdate& t) {
             // One byte per 100 ms is 10 bytes a second, a tenth of this minimum, so the
             // one-second window catches it.
             t.updater.limits.minimum_bytes_per_second = 100;
             t.updater.limits.slow_window = 1s;
             t.route("latest.json", {Served::How::Trickle, "{", 1, 100ms});
         },
         "Network error: Update check failed: the update manifest could not be fetched: the "
         "server sent data too slowly"},
        {"SlowManifestPastItsTimeLimit",
         [&](AppUpdate& t) {
             // At one byte per 5 ms, 64 KiB would take about 328 s (65,536 × 5 ms), so the 2 s
             // manifest limit ends it first.
             t.updater.limits.manifest_time = 2s;
             t.route("latest.json", {Served::How::Trickle, noise, 1, 5ms});
         },
         "Network error: Update check failed: the update manifest could not be fetched: the "
         "transfer did not finish in time"},
        {"EndlessPackage",
         [&](AppUpdate& t) {
             // With a 256 KiB cap, the endless 64 KiB writes pass it on the fifth write.
             t.updater.limits.package_bytes = 256 * 1024;
             t.publish("0.3.0", t.make_package(true), t.key);
             t.route("package.tar.gz", {Served::How::Endless, noise});
         },
         "Network error: Download failed: the package is larger than 256 KiB"},
        {"OversizedAnnouncedPackage",
         [&](AppUpdate& t) {
             t.publish("0.3.0", t.make_package(true), t.key);
             // 1 << 40 bytes announces 1 TiB against the 1 GiB package cap.
             t.route("package.tar.gz",
                     {Served::How::Announced, noise, 1, {}, std::uint64_t{1} << 40});
         },
         "Network error: Download failed: the package is larger than 1 GiB"},
        {"TricklingPackage",
         [](AppUpdate& t) {
             t.updater.limits.minimum_bytes_per_second = 100;
             t.updater.limits.slow_window = 1s;
             auto package = t.make_package(true);
             t.publish("0.3.0", package, t.key);
             // The real package bytes, but sent one per 100 ms.
             t.route("package.tar.gz", {Served::How::Trickle, read_file_text(package), 1, 100ms});
         },
         "Network error: Download failed: the package could not be fetched: the server sent "
         "data too slowly"},
    };
    // Each case starts from the fixture's updater, because cases shorten its limits.
    const Updater defaults = updater;
    for (const auto& c : cases) {
        updater = defaults;
        c.arrange(*this);
        reset_peak_memory();
        // Taken after the peak is reset. The peak after the call may exceed it by at most 32 ×
        // 1024 KiB (32 MiB), which a body kept whole at 600 MiB would pass.
        const auto before = status_kib("VmRSS");
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(install(), c.message) << c.name;
        // A body past its cap is never held: the 600 MiB manifest costs what a small one does.
        EXPECT_LT(status_kib("VmHWM") - before, 32u * 1024) << c.name;
        // Every bound here is a few seconds; a transfer that ignored it would run on forever.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << c.name;
        EXPECT_TRUE(untouched()) << c.name;
        EXPECT_EQ(restarts, 0) << c.name;
    }
}

struct EntryCase {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> arrange;
    const char* reason;  // nothing: installed
};

// Runs `command` in a shell; throws when it fails.
void shell(const std::string& command) { run_or_throw(command); }

TEST_F(AppUpdate, PackagesHoldOnlyFilesFoldersAndLinksInside) {
    namespace fs = std::filesystem;
    // A runnable file outside every package, which several links below point at. It must be
    // unchanged at the end.
    const fs::path outside = temp.path() / "outside.sh";
    write_executable(outside, "outside");
    const std::vector<EntryCase> cases = {
        {"LinkToAFileOutside",
         [&](const fs::path& f) { fs::create_symlink(outside, f / "yt-dlp"); },
         "the package holds a symbolic link that points outside the application's folder"},
        {"RelativeLinkClimbingOut",
         [](const fs::path& f) { fs::create_symlink("../../../outside.sh", f / "yt-dlp"); },
         "the package holds a symbolic link that points outside the application's folder"},
        {"LinkClimbingOutThroughADeeperLink",
         [](const fs::path& f) {
             // By its text t stays inside; resolved, s is the top folder and t climbs above it.
             fs::create_directories(f / "x/y");
             // s points two levels up from x/y, which is the package's top folder.
             fs::create_symlink("../..", f / "x/y/s");
             fs::create_symlink("x/y/s/../../../outside.sh", f / "t");
         },
         "the package holds a symbolic link that points outside the application's folder"},
        {"ExecutableIsALinkOutside",
         [&](const fs::path& f) {
             fs::remove(f / "reelhold");
             fs::create_symlink(outside, f / "reelhold");
         },
         "the package holds a symbolic link that points outside the application's folder"},
        {"ExecutableIsALinkInside",
         [](const fs::path& f) {
             // The executable becomes a link to a regular file inside the package. It is still
             // refused, because the executable itself must be a regular file.
             fs::rename(f / "reelhold", f / "real-reelhold");
             fs::create_symlink("real-reelhold", f / "reelhold");
         },
         "the application's executable in the package is not a regular file"},
        {"HardLink",
         [](const fs::path& f) { fs::create_hard_link(f / "new-only.txt", f / "again.txt"); },
         "the package holds a hard link"},
        {"Fifo", [](const fs::path& f) { shell("mkfifo " + shell_quote((f / "pipe").string())); },
         "the package holds a device file, FIFO or socket"},
        {"LinkInside",
         [](const fs::path& f) {
             // Links that stay inside the package, to a file and to a folder, are accepted.
             fs::create_directories(f / "lib");
             write_file(f / "lib/libthing.so.1", "library");
             fs::create_symlink("libthing.so.1", f / "lib/libthing.so");
             fs::create_symlink("lib", f / "lib-link");
         },
         nullptr},
    };
    for (const auto& c : cases) {
        // Every case publishes a fresh package. restarts is never reset, so the one accepted case,
        // last in the list, expects 1.
        publish("0.3.0", make_package(true, 0, c.arrange), key);
        auto result = install();
        if (c.reason) {
            EXPECT_EQ(result, std::string("Internal error: Install failed: ") + c.reason) << c.name;
            EXPECT_TRUE(untouched()) << c.name;
            EXPECT_EQ(restarts, 0) << c.name;
        } else {
            EXPECT_EQ(result, std::nullopt) << c.name;
            EXPECT_EQ(restarts, 1) << c.name;
            // Reading through both links after installation gives the library's text.
            EXPECT_EQ(read_file_text(install_dir / "lib-link/libthing.so"), "library");
        }
    }
    // No case changed the file outside the folder.
    EXPECT_EQ(read_file_text(outside).find("outside") != std::string::npos, true);
}

TEST_F(AppUpdate, StartUpRemovesWhatUpdatesLeftBehind) {
    namespace fs = std::filesystem;
    auto parent = install_dir.parent_path();
    for (const char* name : {"reelhold.old", "reelhold.new", "reelhold.update"}) {
        // Leftovers of earlier updates, beside the installation folder.
        fs::create_directories(parent / name / "inside");
    }
    // A manifest folder of a process that has ended, one of a process that runs (this one's
    // parent), and one of this process, which has not checked yet.
    pid_t ended = ::fork();
    // The child exits at once and is reaped below, so its pid names a process that has ended.
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    auto left_by = [&](pid_t pid) {
        return scratch / ("reelhold-update-" + std::to_string(pid) + "-abc123");
    };
    for (pid_t pid : {ended, ::getppid(), ::getpid()}) fs::create_directories(left_by(pid));
    // A name with no pid in it must be left alone.
    fs::create_directories(scratch / "reelhold-update-notapid");

    clean_up_after_updates(install_dir / "reelhold");
    for (const char* name : {"reelhold.old", "reelhold.new", "reelhold.update"}) {
        EXPECT_FALSE(fs::exists(parent / name)) << name;
    }
    EXPECT_TRUE(fs::exists(install_dir / "reelhold"));
    EXPECT_FALSE(fs::exists(left_by(ended)));
    EXPECT_FALSE(fs::exists(left_by(::getpid())));
    EXPECT_TRUE(fs::exists(left_by(::getppid())));
    EXPECT_TRUE(fs::exists(scratch / "reelhold-update-notapid"));
}

TEST(UpdaterAvailability, OnlyAWritableInstallationFolderCanBeUpdated) {
    TempDir temp;
    UpdaterConfig config;
    auto expect_unavailable = [&](const std::filesystem::path& exe, const std::string& text) {
        try {
            obtain_updater(config, exe);
            ADD_FAILURE() << exe;
        } catch (const UpdaterError& e) {
            EXPECT_EQ(updater_app_error(e).message(),
                      "Internal error: Updater not available: " + text)
                << exe;
        }
    };
    // Anything under /usr is refused outright.
    expect_unavailable("/usr/lib/reelhold/reelhold",
                       "the application is a system installation under /usr, which the system's "
                       "package manager updates");
    // Other prefixes are the user's; these folders do not exist here, so only writing fails.
    for (const char* exe : {"/usr/local/lib/reelhold/reelhold", "/opt/x/lib/reelhold/reelhold",
                            "/usrx/lib/reelhold/reelhold"}) {
        // "/usrx" is not under /usr, so it gets the same message as the other prefixes that can't
        // be written.
        expect_unavailable(exe, "the installation folder cannot be changed by this user");
    }
    // An executable with no lib/reelhold folder around it is refused.
    expect_unavailable(temp.path() / "build/default/bin/reelhold",
                       "the application does not run from an installation folder (it runs from a "
                       "build folder or a copy)");
    auto install = temp.path() / "lib/reelhold";
    std::filesystem::create_directories(install);
    // An unparsable key is refused even for a valid installation folder.
    config.public_key = "not a key";
    expect_unavailable(install / "reelhold", "the update key is not a minisign public key");

    // The compiled-in key is a real minisign key.
    UpdaterConfig compiled;
    // A default config, using its built-in key, gives an updater whose install_dir is the folder.
    EXPECT_EQ(obtain_updater(compiled, install / "reelhold").install_dir, install);
    // Root is not held back by permission bits, so this check runs only for other users.
    if (::geteuid() != 0) {
        // With lib left readable and searchable but not writable, the updater is refused with the
        // message for an unchangeable folder.
        std::filesystem::permissions(temp.path() / "lib", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
        expect_unavailable(install / "reelhold",
                           "the installation folder cannot be changed by this user");
    }
}

}  // namespace
}  // namespace reelhold
