// Folder src/settings/: the settings record, its rules and store, the settings commands. May
// include the floors below it and paths/.
//
// SettingsStore: the current settings and the location of settings.json, each behind its own
// lock. Readers take a copy. A save holds the path lock for the whole file write and takes the
// settings lock only afterwards, so readers never wait for the disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "settings/settings.hpp"

namespace reelhold {

class SettingsStore {
  public:
    SettingsStore() : settings_(default_settings()) {}

    Settings settings_get() const {
        std::lock_guard lock(settings_mutex_);
        return settings_;
    }
    // Replaces the settings in memory only (the setup step).
    void settings_set(Settings s) {
        std::lock_guard lock(settings_mutex_);
        settings_ = std::move(s);
    }
    std::optional<std::filesystem::path> path() const {
        std::lock_guard lock(path_mutex_);
        return path_;
    }
    void set_path(std::filesystem::path p) {
        std::lock_guard lock(path_mutex_);
        path_ = std::move(p);
    }

    // Writes settings.json (when its path is known) through "settings.json.tmp" and a rename,
    // then replaces the settings in memory. Throws AppError: Io with the system's text when a
    // file step fails, Internal when the record cannot be written as JSON; the settings in
    // memory are then unchanged. Without a path the change is made in memory only.
    void save_settings(Settings settings);

    // Where a new parallel limit takes effect: wired at start-up to the download queue, so the
    // settings need not know who runs downloads. Without a hook the limit only goes to the file.
    void set_concurrency_hook(std::function<void(std::uint32_t)> hook) {
        std::lock_guard lock(hook_mutex_);
        concurrency_hook_ = std::move(hook);
    }
    void apply_concurrency(std::uint32_t limit) const {
        std::function<void(std::uint32_t)> hook;
        {
            std::lock_guard lock(hook_mutex_);
            hook = concurrency_hook_;
        }
        if (hook) hook(limit);
    }

  private:
    mutable std::mutex hook_mutex_;
    std::function<void(std::uint32_t)> concurrency_hook_;
    mutable std::mutex settings_mutex_;
    Settings settings_;
    mutable std::mutex path_mutex_;
    std::optional<std::filesystem::path> path_;
};

}  // namespace reelhold
