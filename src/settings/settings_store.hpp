// SettingsStore: the current settings and the location of settings.json, each behind its own
// lock. Readers take a copy. A save holds the path lock for the whole file write and takes the
// settings lock only afterwards, so readers never wait for the disk.
#pragma once

#include <filesystem>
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

  private:
    mutable std::mutex settings_mutex_;
    Settings settings_;
    mutable std::mutex path_mutex_;
    std::optional<std::filesystem::path> path_;
};

}  // namespace reelhold
