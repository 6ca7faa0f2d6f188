// A temporary HOME with a Downloads folder, and the places the application keeps its files.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/setup.hpp"
#include "download/download_queue.hpp"
#include "settings/settings_store.hpp"
#include "support/test_app.hpp"

namespace reelhold::testing {

// The setup step's first three steps (approved folders, settings, the queue's limit), without
// opening the database, which these tests do not need.
inline void load_previous_run(TestApp& app) {
    load_approved_folders_at_setup(app.app());
    load_settings_at_setup(app.app(), app.dirs.app_config());
    auto settings = app.state.try_get<SettingsStore>()->settings_get();
    app.state.try_get<DownloadQueue>()->set_max_concurrency(settings.concurrency);
}

struct SettingsEnv {
    SettingsEnv() { std::filesystem::create_directories(downloads()); }

    std::filesystem::path downloads() const { return home.path() / "Downloads"; }
    std::filesystem::path data() const {
        return home.path() / ".local/share/com.tarnfield.reelhold";
    }
    std::filesystem::path config() const { return home.path() / ".config/com.tarnfield.reelhold"; }
    std::filesystem::path approved_file() const { return data() / "approved-folders.json"; }
    std::filesystem::path settings_file() const { return config() / "settings.json"; }

    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempHome home;
};

}  // namespace reelhold::testing
