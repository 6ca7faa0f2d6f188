/*
 * Turns an updater's check, download and install steps into the JSON answers, progress events and
 * AppError texts the page receives, mapping every UpdaterError through updater_app_error by the
 * step that failed. An installation first claims the shared installing flag and checks again for a
 * release. It then emits a "downloading" event, percentage events as chunks arrive, and an
 * "installing" event, installs the package and calls restart. A throwing emit never stops it.
 */
#include "update/app_update.hpp"

#include <mutex>

#include "core/app_error.hpp"
#include "update/download_percent.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Swallows whatever emit throws, so a failed progress event cannot abort a download or install
// midway.
void emit_quietly(const UpdateEmit& emit, Json payload) noexcept {
    try {
        emit(std::move(payload));
    } catch (...) {
    }
}

// Only UpdaterError is translated here; any other exception from the check passes through
// unchanged.
asio::awaitable<std::optional<UpdateRelease>> checked(Runtime& runtime, const Updater& updater) {
    try {
        co_return co_await check_for_update(runtime, updater);
    } catch (const UpdaterError& e) {
        throw updater_app_error(e);
    }
}

// Holds the installing flag for one installation; released when the installation fails.
class InstallingFlag {
  public:
    explicit InstallingFlag(std::atomic<bool>& installing) : installing_(installing) {
        // exchange answers the previous value, so true means another installation holds the flag;
        // this constructor then throws, no destructor runs, and the holder's flag stays set.
        if (installing_.exchange(true)) {
            throw internal_error("Install failed: another installation is running");
        }
    }
    // Runs whenever the coroutine frame ends, by throwing or by returning, so the flag is cleared
    // on each path after a successful claim.
    ~InstallingFlag() { installing_ = false; }
    InstallingFlag(const InstallingFlag&) = delete;
    InstallingFlag& operator=(const InstallingFlag&) = delete;

  private:
    std::atomic<bool>& installing_;
};

}  // namespace

AppError updater_app_error(const UpdaterError& error) {
    switch (error.step()) {
        case UpdaterError::Step::Unavailable:
            return internal_error(std::string("Updater not available: ") + error.what());
        case UpdaterError::Step::Check:
            return network_error(std::string("Update check failed: ") + error.what());
        case UpdaterError::Step::Download:
            return network_error(std::string("Download failed: ") + error.what());
        case UpdaterError::Step::Install:
            // Falls through to the shared return below, which any step value outside these cases
            // also reaches.
            break;
    }
    return internal_error(std::string("Install failed: ") + error.what());
}

Json update_info(const Updater& updater, const UpdateRelease& release) {
    Json info;
    info["currentVersion"] = updater.current_version;
    info["latestVersion"] = release.version;
    info["date"] = release.date ? Json(*release.date) : Json(nullptr);
    info["body"] = release.notes ? Json(*release.notes) : Json(nullptr);
    return info;
}

asio::awaitable<Json> check_app_update_with(Runtime& runtime, const Updater& updater) {
    auto release = co_await checked(runtime, updater);
    if (!release) co_return nullptr;
    co_return update_info(updater, *release);
}

asio::awaitable<void> install_app_update_with(Runtime& runtime, const Updater& updater,
                                              std::atomic<bool>& installing, UpdateEmit emit,
                                              std::function<void()> restart) {
    InstallingFlag flag(installing);
    auto release = co_await checked(runtime, updater);
    if (!release) throw internal_error("No update available");

    Json starting;
    starting["status"] = "downloading";
    starting["version"] = release->version;
    emit_quietly(emit, std::move(starting));

    // Shared so every copy of the callback adds to one running count; the version is copied so the
    // callback owns its own text.
    auto percent = std::make_shared<DownloadPercent>();
    std::string version = release->version;
    ChunkCallback on_chunk = [percent, version, emit](std::uint64_t length,
                                                      std::optional<std::uint64_t> total) {
        if (auto changed = percent->on_chunk(length, total)) {
            Json progress;
            progress["status"] = "downloading";
            progress["percent"] = *changed;
            progress["version"] = version;
            emit_quietly(emit, std::move(progress));
        }
    };
    std::filesystem::path package;
    try {
        package = co_await download_update(runtime, updater, *release, std::move(on_chunk));
    } catch (const UpdaterError& e) {
        throw updater_app_error(e);
    }

    Json installing_now;
    installing_now["status"] = "installing";
    emit_quietly(emit, std::move(installing_now));
    try {
        co_await install_update(runtime, updater, *release, package);
        restart();
    } catch (const UpdaterError& e) {
        throw updater_app_error(e);
    }
}

}  // namespace reelhold
