#include "update/updater.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/quiet_removal.hpp"
#include "net/http_reason_phrase.hpp"
#include "net/https_client.hpp"
#include "process/process_runner.hpp"
#include "process/supervised_run.hpp"
#include "update/semver.hpp"

namespace reelhold {
namespace {

using Step = UpdaterError::Step;

constexpr auto kConnectTimeout = std::chrono::seconds(20);
constexpr auto kStallTimeout = std::chrono::seconds(60);

std::filesystem::path sibling(const Updater& updater, const char* suffix) {
    auto dir = updater.install_dir;
    return dir.parent_path() / (dir.filename().string() + suffix);
}
std::filesystem::path staging_dir(const Updater& u) { return sibling(u, ".update"); }
std::filesystem::path unpacked_dir(const Updater& u) { return sibling(u, ".new"); }
std::filesystem::path replaced_dir(const Updater& u) { return sibling(u, ".old"); }

// A temporary folder removed with what is in it.
class ScratchDir {
  public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "reelhold-update-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            throw UpdaterError(Step::Check, "no temporary folder can be made");
        }
        path_ = pattern;
    }
    ~ScratchDir() { remove_tree_ignoring_failure(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

NetOptions net_options(const Updater& updater) {
    NetOptions options;
    options.connect_timeout = kConnectTimeout;
    options.stall_timeout = kStallTimeout;
    options.ca_file = updater.ca_file;
    return options;
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The package's signature holds for this release's version and for no other.
void verify_package(const Updater& updater, const UpdateRelease& release,
                    const std::filesystem::path& package, Step step) {
    try {
        std::string trusted = verify_minisign(updater.key, release.signature, package);
        if (!trusted_comment_names_version(trusted, release.version)) {
            throw UpdaterError(step, "the package is signed for another version");
        }
    } catch (const MinisignError& e) {
        throw UpdaterError(step, e.what());
    }
}

}  // namespace

Updater obtain_updater(const UpdaterConfig& config, const std::filesystem::path& executable) {
    auto fail = [](const std::string& text) { return UpdaterError(Step::Unavailable, text); };
    std::filesystem::path dir = executable.parent_path();
    if (dir.string().starts_with("/usr/")) {
        throw fail(
            "the application is a system installation under /usr, which the system's "
            "package manager updates");
    }
    if (dir.filename() != "reelhold" || dir.parent_path().filename() != "lib") {
        throw fail(
            "the application does not run from an installation folder (it runs from a "
            "build folder or a copy)");
    }
    if (::access(dir.c_str(), W_OK) != 0 || ::access(dir.parent_path().c_str(), W_OK) != 0) {
        throw fail("the installation folder cannot be changed by this user");
    }
    auto key = parse_minisign_public_key(config.public_key);
    if (!key) throw fail("the update key is not a minisign public key");
    Updater updater;
    updater.current_version = config.current_version.empty() ? "0.0.0" : config.current_version;
    updater.endpoint = config.endpoint;
    updater.key = *key;
    updater.ca_file = config.ca_file;
    updater.executable = executable;
    updater.install_dir = dir;
    return updater;
}

asio::awaitable<std::optional<UpdateRelease>> check_for_update(Runtime& runtime,
                                                               const Updater& updater) {
    ScratchDir scratch;
    auto manifest_file = scratch.path() / "manifest.json";
    FileDownload fetched;
    try {
        // Named locals, not temporaries, into the co_await (see the README on g++ 12).
        std::string url = updater.endpoint;
        std::filesystem::path destination = manifest_file;
        NetOptions options = net_options(updater);
        fetched = co_await https_get_to_file(runtime, std::move(url), std::move(destination),
                                             std::move(options));
    } catch (const NetError& e) {
        throw UpdaterError(Step::Check,
                           std::string("the update manifest could not be fetched: ") + e.what());
    }
    if (fetched.status != 200) {
        throw UpdaterError(Step::Check, "the update manifest could not be fetched: " +
                                            status_with_reason_phrase(fetched.status));
    }
    UpdateRelease release;
    try {
        release = parse_update_manifest(read_all(manifest_file));
    } catch (const ManifestError& e) {
        throw UpdaterError(Step::Check, e.what());
    }
    auto current = parse_semver(updater.current_version);
    auto offered = parse_semver(release.version);
    if (current && compare_semver(*offered, *current) <= 0) co_return std::nullopt;
    co_return release;
}

asio::awaitable<std::filesystem::path> download_update(Runtime& runtime, const Updater& updater,
                                                       const UpdateRelease& release,
                                                       ChunkCallback on_chunk) {
    auto staging = staging_dir(updater);
    remove_tree_ignoring_failure(staging);
    std::error_code ec;
    if (!std::filesystem::create_directory(staging, ec)) {
        throw UpdaterError(Step::Download, "no folder for the download can be made");
    }
    auto package = staging / "package.tar.gz";
    try {
        // The client reports running totals; the callback wants each piece's length.
        auto seen = std::make_shared<std::uint64_t>(0);
        DownloadProgress progress = [seen, on_chunk](std::uint64_t bytes,
                                                     std::optional<std::uint64_t> total) {
            if (bytes <= *seen) return;
            std::uint64_t length = bytes - *seen;
            *seen = bytes;
            if (on_chunk) on_chunk(length, total);
        };
        std::string url = release.url;
        std::filesystem::path destination = package;
        NetOptions options = net_options(updater);
        FileDownload fetched;
        try {
            fetched = co_await https_get_to_file(runtime, std::move(url), std::move(destination),
                                                 std::move(options), std::move(progress));
        } catch (const NetError& e) {
            throw UpdaterError(Step::Download,
                               std::string("the package could not be fetched: ") + e.what());
        }
        if (fetched.status < 200 || fetched.status > 299) {
            throw UpdaterError(Step::Download, "the package could not be fetched: " +
                                                   status_with_reason_phrase(fetched.status));
        }
        verify_package(updater, release, package, Step::Download);
    } catch (...) {
        remove_tree_ignoring_failure(staging);
        throw;
    }
    co_return package;
}

asio::awaitable<void> install_update(Runtime& runtime, const Updater& updater,
                                     const UpdateRelease& release,
                                     const std::filesystem::path& package) {
    auto fresh = unpacked_dir(updater);
    auto old = replaced_dir(updater);
    auto fail = [&](const std::string& text) {
        remove_tree_ignoring_failure(fresh);
        remove_tree_ignoring_failure(staging_dir(updater));
        return UpdaterError(Step::Install, text);
    };
    try {
        verify_package(updater, release, package, Step::Install);
    } catch (const UpdaterError& e) {
        throw fail(e.what());
    }
    remove_tree_ignoring_failure(fresh);
    std::error_code ec;
    if (!std::filesystem::create_directory(fresh, ec)) {
        throw fail("no folder for the new version can be made");
    }
    ProcessCommand untar;
    untar.program = "/bin/tar";
    untar.args = {"-xzf",         package.string(),  "-C",
                  fresh.string(), "--no-same-owner", "--no-same-permissions"};
    RunOutput unpacked = co_await supervised_output(runtime, std::move(untar));
    if (!unpacked.end.succeeded()) throw fail("the package could not be unpacked");
    auto new_executable = fresh / updater.executable.filename();
    if (!std::filesystem::is_regular_file(new_executable, ec) ||
        ::access(new_executable.c_str(), X_OK) != 0) {
        throw fail("the package does not hold the application's executable");
    }
    remove_tree_ignoring_failure(old);
    std::filesystem::rename(updater.install_dir, old, ec);
    if (ec) throw fail("the installed version could not be moved aside");
    std::filesystem::rename(fresh, updater.install_dir, ec);
    if (ec) {
        std::error_code back;
        std::filesystem::rename(old, updater.install_dir, back);
        throw fail("the new version could not be put in place");
    }
    remove_tree_ignoring_failure(staging_dir(updater));
    co_return;
}

void restart_application(const Updater& updater) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < line.size();) {
        auto end = line.find('\0', start);
        if (end == std::string::npos) end = line.size();
        args.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    if (args.empty()) args.push_back(updater.executable.string());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    kill_all_children();
    auto program = updater.install_dir / updater.executable.filename();
    ::execv(program.c_str(), argv.data());
    throw UpdaterError(Step::Install, "the new version could not be started");
}

void remove_replaced_installation(const std::filesystem::path& executable) noexcept {
    try {
        auto dir = executable.parent_path();
        if (dir.filename() != "reelhold" || dir.parent_path().filename() != "lib") return;
        remove_tree_ignoring_failure(dir.parent_path() / (dir.filename().string() + ".old"));
    } catch (...) {
    }
}

}  // namespace reelhold
