/*
 * Carries out the self-update in steps that must run in order. obtain_updater accepts only an
 * executable in a writable lib/reelhold folder outside /usr. check_for_update fetches the manifest
 * into a scratch folder and keeps only a newer release, and download_update stores the package in
 * the sibling folder reelhold.update and verifies it. install_update verifies it again, unpacks it
 * into reelhold.new, vets and flushes it, swaps it with the installed folder in one rename and
 * moves the old version to reelhold.old. restart_application re-executes the new executable, and
 * clean_up_after_updates removes the siblings and the scratch folders of dead processes at the
 * next start.
 */
#include "update/updater.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "core/quiet_removal.hpp"
#include "core/unique_fd.hpp"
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

// Example: install_dir "/opt/app/lib/reelhold" with ".update" gives
// "/opt/app/lib/reelhold.update". Every sibling shares the installed folder's parent, so the
// exchange renames within one folder.
std::filesystem::path sibling(const Updater& updater, const char* suffix) {
    auto dir = updater.install_dir;
    return dir.parent_path() / (dir.filename().string() + suffix);
}
std::filesystem::path staging_dir(const Updater& u) { return sibling(u, ".update"); }
std::filesystem::path unpacked_dir(const Updater& u) { return sibling(u, ".new"); }
std::filesystem::path replaced_dir(const Updater& u) { return sibling(u, ".old"); }

// The manifest's temporary folders are named after the process that made them, so that a start
// can tell the ones a killed process left from those of a process still running.
constexpr std::string_view kScratchPrefix = "reelhold-update-";

// A temporary folder removed with what is in it.
class ScratchDir {
  public:
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, as in
    // "/tmp/reelhold-update-1234-a1B2c3"; clean_up_after_updates reads the pid back from that
    // name.
    ScratchDir() {
        std::string pattern =
            std::filesystem::temp_directory_path() /
            (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-XXXXXX");
        if (!::mkdtemp(pattern.data())) {
            throw UpdaterError(Step::Check, "no temporary folder can be made");
        }
        path_ = pattern;
    }
    // Runs when the coroutine that made the folder ends, whether it returns or throws, and takes
    // the downloaded manifest with it.
    ~ScratchDir() { remove_tree_ignoring_failure(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Both downloads share the connect, stall and low-speed limits and the CA file; only the manifest
// adds a total time limit.
NetOptions net_options(const Updater& updater, std::uint64_t max_bytes) {
    NetOptions options;
    options.connect_timeout = kConnectTimeout;
    options.stall_timeout = kStallTimeout;
    options.low_speed = NetOptions::LowSpeedLimit{updater.limits.minimum_bytes_per_second,
                                                  updater.limits.slow_window};
    options.max_body_bytes = max_bytes;
    options.ca_file = updater.ca_file;
    return options;
}

// "1 MiB", "1 GiB", "64 KiB" or "1000 bytes".
std::string size_text(std::uint64_t bytes) {
    // A unit is used only when it divides the size exactly, largest first. 1073741824 gives "1
    // GiB", 65536 gives "64 KiB", 1536 gives "1536 bytes" and 0 gives "0 bytes".
    for (auto [unit, name] :
         {std::pair{std::uint64_t{1} << 30, " GiB"}, std::pair{std::uint64_t{1} << 20, " MiB"},
          std::pair{std::uint64_t{1} << 10, " KiB"}}) {
        if (bytes >= unit && bytes % unit == 0) return std::to_string(bytes / unit) + name;
    }
    return std::to_string(bytes) + " bytes";
}

// Why a transfer failed, as the updater says it: `what` is "the update manifest" or "the
// package".
std::string transfer_failure(const NetError& e, const std::string& what, std::uint64_t limit) {
    if (e.kind() == NetErrorKind::TooLarge) {
        return what + " is larger than " + size_text(limit);
    }
    return what + " could not be fetched: " + e.what();
}

void pause_here(const Updater& updater, UpdatePause step) {
    // Stops the whole process with SIGSTOP at the configured step; it resumes only when something
    // sends it SIGCONT.
    if (updater.pause_at == step) ::raise(SIGSTOP);
}

// No error is reported here: a file that cannot be opened gives empty text, which the manifest
// parser refuses as not a JSON object.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The package's signature holds for this release's version and for no other.
void verify_package(const Updater& updater, const UpdateRelease& release,
                    const std::filesystem::path& package, Step step) {
    try {
        // The global signature covers the trusted comment, so the version named there is bound to
        // this package. A package signed for one release is refused when a manifest offers it as
        // another.
        std::string trusted = verify_minisign(updater.key, release.signature, package);
        if (!trusted_comment_names_version(trusted, release.version)) {
            throw UpdaterError(step, "the package is signed for another version");
        }
    } catch (const MinisignError& e) {
        throw UpdaterError(step, e.what());
    }
}

bool is_within(const std::filesystem::path& root, const std::filesystem::path& path) {
    // Example: with root "/r", the path "/r/a/../../x" normalises to "/x" and its relative form is
    // "../x", so it is outside. "/r" itself gives "." and counts as within, and an unrelated path
    // gives an empty result.
    auto relative = path.lexically_normal().lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

// Whether the symbolic link `link` under `root` stays inside it, both by its text and as the
// system resolves it (a link can climb through a deeper link further than its text says).
bool link_stays_inside(const std::filesystem::path& root, const std::filesystem::path& link) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    // An absolute target would point into the folder's temporary name, or anywhere.
    if (ec || target.empty() || target.is_absolute()) return false;
    if (!is_within(root, link.parent_path() / target)) return false;
    // The root is resolved too, because the canonical path of an entry names the root's real
    // location, which differs when any folder above the root is a link.
    auto real_root = std::filesystem::canonical(root, ec);
    if (ec) return false;
    // A link to nothing is refused too: where it leads cannot be told.
    auto resolved = std::filesystem::canonical(link, ec);
    return !ec && is_within(real_root, resolved);
}

// Why the unpacked package must not be installed, or nothing: the application's folder holds
// only regular files, folders and links that stay inside it, and its executable is a regular
// file.
std::optional<std::string> refusal_of_unpacked(const std::filesystem::path& root,
                                               const std::filesystem::path& executable_name) {
    std::error_code ec;
    // The walk does not follow links to folders, so each link is met as an entry and judged, never
    // descended.
    std::filesystem::recursive_directory_iterator walk(root, ec), end;
    for (; !ec && walk != end; walk.increment(ec)) {
        const auto& entry = *walk;
        struct ::stat info {};
        if (::lstat(entry.path().c_str(), &info) != 0) return "the package could not be read";
        // Folders are skipped before the link-count test, because a folder's count includes the
        // ".." entries of its subfolders and is normally above one.
        if (S_ISDIR(info.st_mode)) continue;
        // Any entry that is not a folder and has a second name is refused, whether that other name
        // lies inside the folder or not.
        if (info.st_nlink > 1) return "the package holds a hard link";
        if (S_ISREG(info.st_mode)) continue;
        if (S_ISLNK(info.st_mode)) {
            if (!link_stays_inside(root, entry.path())) {
                return "the package holds a symbolic link that points outside the application's "
                       "folder";
            }
            continue;
        }
        return "the package holds a device file, FIFO or socket";
    }
    if (ec) return "the package could not be read";

    struct ::stat info {};
    auto executable = root / executable_name;
    // lstat is used here, so an executable that is itself a link fails the regular-file test
    // below.
    if (::lstat(executable.c_str(), &info) != 0) {
        return "the package does not hold the application's executable";
    }
    if (!S_ISREG(info.st_mode)) {
        return "the application's executable in the package is not a regular file";
    }
    // access tests execute permission for this process's user. With --no-same-permissions, the
    // unpacked mode under this process's umask must grant it.
    if (::access(executable.c_str(), X_OK) != 0) {
        return "the package does not hold the application's executable";
    }
    return std::nullopt;
}

// fsync of one file or folder, never following a link.
bool flush_path(const std::filesystem::path& path) {
    // O_NOFOLLOW makes the open fail on a link, so a link gives false; flush_tree skips links
    // before calling this.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// Every file and folder under `root`, and `root` itself, on disk before the exchange makes them
// the application.
bool flush_tree(const std::filesystem::path& root) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator walk(root, ec), end;
    for (; !ec && walk != end; walk.increment(ec)) {
        // Links are skipped, because flush_path would fail on them; each link's entry reaches the
        // disk when its folder is flushed.
        if (walk->is_symlink(ec)) continue;
        if (!flush_path(walk->path())) return false;
    }
    return !ec && flush_path(root);
}

// The process `pid` still runs (or cannot be asked, which counts as running).
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

std::optional<UpdatePause> update_pause_from_name(std::string_view name) {
    // Names are matched exactly and case-sensitively; any other name gives nothing.
    static constexpr std::pair<std::string_view, UpdatePause> kNames[] = {
        {"check", UpdatePause::Check},         {"download", UpdatePause::Download},
        {"unpack", UpdatePause::Unpack},       {"exchange", UpdatePause::Exchange},
        {"exchanged", UpdatePause::Exchanged},
    };
    for (const auto& [text, pause] : kNames) {
        if (text == name) return pause;
    }
    return std::nullopt;
}

Updater obtain_updater(const UpdaterConfig& config, const std::filesystem::path& executable) {
    auto fail = [](const std::string& text) { return UpdaterError(Step::Unavailable, text); };
    // Example: "/opt/app/lib/reelhold/reelhold" gives dir "/opt/app/lib/reelhold" and passes.
    // "/usr/lib/reelhold/reelhold" is refused because the grandparent is "/usr", while
    // "/usr/local/lib/reelhold/reelhold" passes.
    std::filesystem::path dir = executable.parent_path();
    // /usr belongs to the system's package manager; /usr/local and the rest are the user's.
    if (dir.parent_path().parent_path() == "/usr") {
        throw fail(
            "the application is a system installation under /usr, which the system's "
            "package manager updates");
    }
    if (dir.filename() != "reelhold" || dir.parent_path().filename() != "lib") {
        throw fail(
            "the application does not run from an installation folder (it runs from a "
            "build folder or a copy)");
    }
    // Write access is needed on the folder and on its parent, where the .update, .new and .old
    // siblings are made and the exchange renames.
    if (::access(dir.c_str(), W_OK) != 0 || ::access(dir.parent_path().c_str(), W_OK) != 0) {
        throw fail("the installation folder cannot be changed by this user");
    }
    auto key = parse_minisign_public_key(config.public_key);
    if (!key) throw fail("the update key is not a minisign public key");
    Updater updater;
    // With no version configured, "0.0.0" is used, so any newer release counts as an update.
    updater.current_version = config.current_version.empty() ? "0.0.0" : config.current_version;
    updater.endpoint = config.endpoint;
    updater.key = *key;
    updater.ca_file = config.ca_file;
    updater.executable = executable;
    updater.install_dir = dir;
    updater.pause_at = config.pause_at;
    return updater;
}

asio::awaitable<std::optional<UpdateRelease>> check_for_update(Runtime& runtime,
                                                               const Updater& updater) {
    // Removed when this coroutine ends, on success or by an exception, after the manifest has been
    // read.
    ScratchDir scratch;
    auto manifest_file = scratch.path() / "manifest.json";
    FileDownload fetched;
    try {
        // Named locals, not temporaries, into the co_await (see the README on g++ 12).
        std::string url = updater.endpoint;
        std::filesystem::path destination = manifest_file;
        NetOptions options = net_options(updater, updater.limits.manifest_bytes);
        options.total_timeout = updater.limits.manifest_time;
        fetched = co_await https_get_to_file(runtime, std::move(url), std::move(destination),
                                             std::move(options));
    } catch (const NetError& e) {
        throw UpdaterError(
            Step::Check, transfer_failure(e, "the update manifest", updater.limits.manifest_bytes));
    }
    pause_here(updater, UpdatePause::Check);
    // Only status 200 is accepted for the manifest, while the package accepts any 2xx status.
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
    // When the current version is not semantic, the comparison is skipped and any valid release is
    // offered. `offered` always parses, since parse_update_manifest has checked it.
    auto current = parse_semver(updater.current_version);
    auto offered = parse_semver(release.version);
    // A release that is equal or older gives nothing, so the same version is never offered again.
    if (current && compare_semver(*offered, *current) <= 0) co_return std::nullopt;
    co_return release;
}

asio::awaitable<std::filesystem::path> download_update(Runtime& runtime, const Updater& updater,
                                                       const UpdateRelease& release,
                                                       ChunkCallback on_chunk) {
    auto staging = staging_dir(updater);
    // A staging folder left by an earlier attempt is removed first. create_directory returns false
    // when the path still exists, so a leftover that cannot be removed stops the download.
    remove_tree_ignoring_failure(staging);
    std::error_code ec;
    if (!std::filesystem::create_directory(staging, ec)) {
        throw UpdaterError(Step::Download, "no folder for the download can be made");
    }
    auto package = staging / "package.tar.gz";
    try {
        // The client reports running totals; the callback wants each piece's length.
        auto seen = std::make_shared<std::uint64_t>(0);
        const Updater* self = &updater;
        DownloadProgress progress = [seen, on_chunk, self](std::uint64_t bytes,
                                                           std::optional<std::uint64_t> total) {
            // A total that does not grow is ignored. Totals of 4096 and then 10240 report pieces
            // of 4096 and 6144.
            if (bytes <= *seen) return;
            // The Download pause happens once, when the first data arrives.
            if (*seen == 0) pause_here(*self, UpdatePause::Download);
            std::uint64_t length = bytes - *seen;
            *seen = bytes;
            if (on_chunk) on_chunk(length, total);
        };
        std::string url = release.url;
        std::filesystem::path destination = package;
        NetOptions options = net_options(updater, updater.limits.package_bytes);
        FileDownload fetched;
        try {
            fetched = co_await https_get_to_file(runtime, std::move(url), std::move(destination),
                                                 std::move(options), std::move(progress));
        } catch (const NetError& e) {
            throw UpdaterError(Step::Download,
                               transfer_failure(e, "the package", updater.limits.package_bytes));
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
    // Every failure from here removes both the unpacked folder and the staging folder, so the next
    // attempt starts with a fresh download.
    auto fail = [&](const std::string& text) {
        remove_tree_ignoring_failure(fresh);
        remove_tree_ignoring_failure(staging_dir(updater));
        return UpdaterError(Step::Install, text);
    };
    try {
        // Verified again, because the package file waits on disk between download and install.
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
    // --no-same-owner and --no-same-permissions make the files owned by this user, with modes
    // limited by the umask instead of the modes the archive records.
    untar.args = {"-xzf",         package.string(),  "-C",
                  fresh.string(), "--no-same-owner", "--no-same-permissions"};
    RunOutput unpacked = co_await supervised_output(runtime, std::move(untar));
    if (!unpacked.end.succeeded()) throw fail("the package could not be unpacked");
    pause_here(updater, UpdatePause::Unpack);

    // Only contents that pass these checks are flushed and exchanged; a refusal removes them.
    if (auto refused = refusal_of_unpacked(fresh, updater.executable.filename())) {
        throw fail(*refused);
    }
    // The tree, and the parent's entry for reelhold.new, reach the disk before the exchange, so
    // after a crash the swapped-in folder is complete.
    if (!flush_tree(fresh) || !flush_path(fresh.parent_path())) {
        throw fail("the new version could not be written to disk");
    }

    // One step: whatever happens around it, lib/reelhold is either the old or the new version.
    pause_here(updater, UpdatePause::Exchange);
    // RENAME_EXCHANGE swaps the two names atomically, and both must exist; afterwards `fresh`
    // names the previous version.
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, updater.install_dir.c_str(),
                    RENAME_EXCHANGE) != 0) {
        throw fail("the new version could not be put in place: " +
                   std::generic_category().message(errno));
    }
    // Makes the swap itself durable; its result is ignored, and nothing is undone after the
    // exchange.
    flush_path(fresh.parent_path());
    pause_here(updater, UpdatePause::Exchanged);

    // The replaced version now sits where the new one was unpacked; the next start removes it,
    // under either name.
    auto old = replaced_dir(updater);
    remove_tree_ignoring_failure(old);
    // A failure of this rename is ignored: the previous version then stays as reelhold.new, which
    // clean_up_after_updates also removes.
    std::filesystem::rename(fresh, old, ec);
    remove_tree_ignoring_failure(staging_dir(updater));
    co_return;
}

void restart_application(const Updater& updater) {
    // /proc/self/cmdline ends each argument with a NUL: "reelhold\0--x\0" gives {"reelhold",
    // "--x"}, and the last NUL moves start past the end and stops the loop.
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
    // argv points into the strings held in args, which must stay unchanged until execv.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    kill_all_children();
    // The original argv[0] is kept, but the program run is the executable's name in the
    // installation folder, which now holds the new version.
    auto program = updater.install_dir / updater.executable.filename();
    ::execv(program.c_str(), argv.data());
    // execv returns only when it fails, so reaching this line means the old process still runs,
    // with its children already killed.
    throw UpdaterError(Step::Install, "the new version could not be started");
}

void clean_up_after_updates(const std::filesystem::path& executable) noexcept {
    // The two try blocks are separate, so a failure while removing the siblings does not skip the
    // sweep of scratch folders, and nothing escapes the noexcept.
    try {
        auto dir = executable.parent_path();
        // Siblings are removed only for an executable in a lib/reelhold folder, the same layout
        // obtain_updater demands.
        if (dir.filename() == "reelhold" && dir.parent_path().filename() == "lib") {
            for (const char* suffix : {".old", ".new", ".update"}) {
                remove_tree_ignoring_failure(dir.parent_path() /
                                             (dir.filename().string() + suffix));
            }
        }
    } catch (...) {
    }
    try {
        std::error_code ec;
        auto temp = std::filesystem::temp_directory_path(ec);
        if (ec) return;
        for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
            std::string name = entry.path().filename().string();
            if (!name.starts_with(kScratchPrefix)) continue;
            std::string_view rest = std::string_view(name).substr(kScratchPrefix.size());
            pid_t pid = 0;
            // Example: "reelhold-update-1234-a1B2c3" leaves "1234-a1B2c3", and from_chars reads
            // 1234 and stops at the '-' that must follow. Names with no digits there, or no '-'
            // after them, are skipped.
            auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
            if (error != std::errc() || pid <= 0 || end == rest.data() + rest.size() ||
                *end != '-') {
                continue;
            }
            // Ours are gone by now: this process has not checked yet.
            if (pid != ::getpid() && process_runs(pid)) continue;
            remove_tree_ignoring_failure(entry.path());
        }
    } catch (...) {
    }
}

}  // namespace reelhold
