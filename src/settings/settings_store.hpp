// SettingsStore: the current settings and the location of settings.json, each behind its own
// lock. Readers take a copy.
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

private:
    mutable std::mutex settings_mutex_;
    Settings settings_;
    mutable std::mutex path_mutex_;
    std::optional<std::filesystem::path> path_;
};

}  // namespace reelhold
