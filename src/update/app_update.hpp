// What `check_app_update` and `install_app_update` do once they have an updater: the answer of
// a check, and an installation's "app-update-progress" events and failures, as the page sees
// them (AppError texts "Update check failed: …", "Download failed: …", "Install failed: …").
#pragma once

#include <asio.hpp>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/app_error.hpp"
#include "core/runtime.hpp"
#include "update/updater.hpp"

namespace reelhold {

using UpdateEmit = std::function<void(nlohmann::ordered_json payload)>;

// The UpdaterError as the AppError the page receives.
AppError updater_app_error(const UpdaterError& error);

// UpdateInfo: {currentVersion, latestVersion, date, body}.
nlohmann::ordered_json update_info(const Updater& updater, const UpdateRelease& release);

// The answer of check_app_update: UpdateInfo, or null when there is no newer release.
asio::awaitable<nlohmann::ordered_json> check_app_update_with(Runtime& runtime,
                                                              const Updater& updater);

// Checks, downloads with progress events, installs, then calls `restart` (which does not return
// in the application). `installing` lets one installation run at a time: it is set while this
// one runs, and a second one fails at once. A failure to emit is ignored.
asio::awaitable<void> install_app_update_with(Runtime& runtime, const Updater& updater,
                                              std::atomic<bool>& installing, UpdateEmit emit,
                                              std::function<void()> restart);

}  // namespace reelhold
