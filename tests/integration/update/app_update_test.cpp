// check_app_update and install_app_update against a loopback HTTPS server with a test CA, with
// packages made with tar and signed by a key pair minisign makes in the test. The installation
// folder is a lib/reelhold folder in a temporary prefix; the restart is recorded, not run.
#include "update/app_update.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <random>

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

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string base64(const std::string& bytes) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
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
    enum class How { Sized, Chunked, Missing };
    How how = How::Sized;
    std::string body;
    std::size_t pieces = 1;  // Sized: written in this many pieces
};

class AppUpdate : public ::testing::Test {
  public:
    AppUpdate()
        : pki(temp.path()), identity(pki.issue("IP:127.0.0.1,DNS:localhost")), server(identity) {
        ::signal(SIGPIPE, SIG_IGN);
        server.routes().Get(R"(/(.+))",
                            [this](const httplib::Request& request, httplib::Response& response) {
                                Served served;
                                {
                                    std::lock_guard lock(mutex);
                                    auto it = routes.find(request.matches[1]);
                                    if (it == routes.end()) {
                                        served.how = Served::How::Missing;
                                    } else {
                                        served = it->second;
                                    }
                                }
                                serve(served, response);
                            });
        server.start();

        install_dir = temp.path() / "prefix/lib/reelhold";
        std::filesystem::create_directories(install_dir);
        write_executable(install_dir / "reelhold", "old version");
        write_file(install_dir / "old-only.txt", "old");

        UpdaterConfig config;
        config.endpoint = server.url("/latest.json");
        config.public_key = key.public_base64();
        config.ca_file = pki.ca_file();
        updater = obtain_updater(config, install_dir / "reelhold");
    }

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
                        std::size_t n = std::min<std::size_t>(4096, body->size() - offset);
                        return sink.write(body->data() + offset, n);
                    });
                return;
            case Served::How::Sized: {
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

    static void write_executable(const std::filesystem::path& path, const std::string& text) {
        write_file(path, "#!/bin/sh\necho '" + text + "'\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    void route(const std::string& path, Served served) {
        std::lock_guard lock(mutex);
        routes[path] = std::move(served);
    }

    // A package of an installation folder holding `files` (the executable among them when
    // `with_executable`), padded with `padding` bytes that do not compress.
    std::string make_package(bool with_executable, std::size_t padding = 0) {
        auto folder = temp.path() / ("package-" + std::to_string(++packages));
        std::filesystem::create_directories(folder);
        if (with_executable) write_executable(folder / "reelhold", "new version");
        write_file(folder / "new-only.txt", "new");
        if (padding > 0) {
            std::mt19937 random(7);
            std::string bytes(padding, '\0');
            for (auto& b : bytes) b = static_cast<char>(random());
            write_file(folder / "padding.bin", bytes);
        }
        auto archive = temp.path() / ("package-" + std::to_string(packages) + ".tar.gz");
        run_or_throw("tar -czf " + shell_quote(archive.string()) + " -C " +
                     shell_quote(folder.string()) + " .");
        return archive.string();
    }

    // Serves the manifest for `version` naming the package at /package.tar.gz, signed by
    // `signer` for `signed_version`.
    void publish(const std::string& version, const std::string& package,
                 const MinisignKeyPair& signer, Served::How how = Served::How::Sized,
                 std::size_t pieces = 1, std::optional<std::string> signed_version = {}) {
        std::string signature =
            signer.sign(package, "version:" + signed_version.value_or(version) + " file:pkg");
        Json manifest;
        manifest["version"] = version;
        manifest["notes"] = "Release notes";
        manifest["pub_date"] = "2026-01-15T09:30:00Z";
        manifest["platforms"]["linux-x86_64"] = {{"url", server.url("/package.tar.gz")},
                                                 {"signature", base64(signature)}};
        route("latest.json", {Served::How::Sized, manifest.dump(), 1});
        route("package.tar.gz", {how, read_file_text(package), pieces});
    }

    Json check() { return run_sync(runtime, check_app_update_with(runtime, updater)); }

    // Runs an installation; answers the AppError's message or nothing on success.
    std::optional<std::string> install() {
        UpdateEmit emit = [this](Json payload) {
            std::lock_guard lock(mutex);
            events.push_back(std::move(payload));
        };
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

    bool untouched() const {
        auto parent = install_dir.parent_path();
        return read_file_text(install_dir / "reelhold").find("old version") != std::string::npos &&
               std::filesystem::exists(install_dir / "old-only.txt") &&
               !std::filesystem::exists(parent / "reelhold.new") &&
               !std::filesystem::exists(parent / "reelhold.update") &&
               !std::filesystem::exists(parent / "reelhold.old");
    }

    Runtime runtime{2, 2};
    TempDir temp;
    TestPki pki;
    KeyAndCertificate identity;
    HttpsTestServer server;
    MinisignKeyPair key;
    std::filesystem::path install_dir;
    Updater updater;
    std::mutex mutex;
    std::map<std::string, Served> routes;
    std::vector<Json> events;
    std::atomic<bool> installing{false};
    int restarts = 0;
    int packages = 0;
};

TEST_F(AppUpdate, MissingManifestFailsTheCheckWithoutTheAddress) {
    for (bool installing : {false, true}) {
        std::string message;
        try {
            if (installing) {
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
        ASSERT_TRUE(message.starts_with(prefix)) << c.name << ": " << message;
        if (!c.detail.empty()) {
            EXPECT_EQ(message.substr(prefix.size()), c.detail) << c.name;
        }
        for (const std::string& leak :
             {std::string("127.0.0.1"), std::string("latest.json"), std::string("https://")}) {
            EXPECT_EQ(message.find(leak), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST_F(AppUpdate, NoNewerReleaseAnswersNullAndInstallsNothing) {
    std::string package = make_package(true);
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
    EXPECT_EQ(check().dump(), R"({"currentVersion":"0.2.0","latestVersion":"0.3.0",)"
                              R"("date":"2026-01-15 9:30:00.0 +00:00:00","body":"Release notes"})");

    Json bare = {{"version", "0.2.1"},
                 {"platforms",
                  {{"linux-x86_64", {{"url", server.url("/package.tar.gz")}, {"signature", ""}}}}}};
    route("latest.json", {Served::How::Sized, bare.dump(), 1});
    EXPECT_EQ(check().dump(),
              R"({"currentVersion":"0.2.0","latestVersion":"0.2.1","date":null,"body":null})");
}

TEST_F(AppUpdate, UnannouncedSizeReportsPercentZeroOnceThenInstallsAndRestarts) {
    publish("0.3.0", make_package(true, 200000), key, Served::How::Chunked);
    EXPECT_EQ(install(), std::nullopt);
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

    remove_replaced_installation(install_dir / "reelhold");
    EXPECT_FALSE(std::filesystem::exists(parent / "reelhold.old"));
    EXPECT_TRUE(std::filesystem::exists(install_dir / "reelhold"));
}

TEST_F(AppUpdate, TenThousandPiecesGiveAtMostOneEventPerPercent) {
    publish("0.3.0", make_package(true, 1000000), key, Served::How::Sized, 10000);
    EXPECT_EQ(install(), std::nullopt);
    auto texts = event_texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_LE(texts.size(), 103u);
    EXPECT_EQ(texts.front(), R"({"status":"downloading","version":"0.3.0"})");
    EXPECT_EQ(texts[texts.size() - 2],
              R"({"status":"downloading","percent":100,"version":"0.3.0"})");
    EXPECT_EQ(texts.back(), R"({"status":"installing"})");
    std::lock_guard lock(mutex);
    for (std::size_t i = 2; i + 1 < events.size(); ++i) {
        EXPECT_LT(events[i - 1]["percent"].get<int>(), events[i]["percent"].get<int>());
    }
    EXPECT_EQ(restarts, 1);
}

TEST_F(AppUpdate, OneInstallationAtATime) {
    publish("0.3.0", make_package(true), key);
    installing = true;
    EXPECT_EQ(install(), "Internal error: Install failed: another installation is running");
    EXPECT_TRUE(event_texts().empty());
    EXPECT_TRUE(untouched());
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
        EXPECT_EQ(installing_told, std::string(c.message).starts_with("Internal")) << c.name;
        EXPECT_TRUE(untouched()) << c.name;
        EXPECT_EQ(restarts, 0) << c.name;
        EXPECT_FALSE(installing) << c.name;
    }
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
    expect_unavailable("/usr/lib/reelhold/reelhold",
                       "the application is a system installation under /usr, which the system's "
                       "package manager updates");
    expect_unavailable(temp.path() / "build/default/bin/reelhold",
                       "the application does not run from an installation folder (it runs from a "
                       "build folder or a copy)");
    auto install = temp.path() / "lib/reelhold";
    std::filesystem::create_directories(install);
    config.public_key = "not a key";
    expect_unavailable(install / "reelhold", "the update key is not a minisign public key");

    // The compiled-in key is a real minisign key.
    UpdaterConfig compiled;
    EXPECT_EQ(obtain_updater(compiled, install / "reelhold").install_dir, install);
    if (::geteuid() != 0) {
        std::filesystem::permissions(temp.path() / "lib", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
        expect_unavailable(install / "reelhold",
                           "the installation folder cannot be changed by this user");
    }
}

}  // namespace
}  // namespace reelhold
