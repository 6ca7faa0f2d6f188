#include "app/setup.hpp"

#include "database/database_setup.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/approved_folders_setup.hpp"
#include "paths/output_folder.hpp"
#include "paths/pending_output.hpp"
#include "settings/settings_setup.hpp"
#include "settings/settings_store.hpp"
#include "transcription/temporary_audio.hpp"

namespace reelhold {

void setup_app(AppHandle& app) {
    // 1. Approved folders: a data folder that cannot be resolved only skips them.
    load_approved_folders_at_setup(app);

    // 2. Settings: a configuration folder that cannot be resolved stops the application.
    std::filesystem::path config;
    try {
        config = app.dirs.app_config();
    } catch (const DirsError& e) {
        throw SetupError(e.what());
    }
    load_settings_at_setup(app, config);

    // 3. The queue's parallel limit from the settings.
    auto store = app.state.try_get<SettingsStore>();
    store->apply_concurrency(store->settings_get().concurrency);

    // 4. The database, registered when it opens.
    open_database_at_setup(app, config);

    // 5. The audio a killed transcription left in the cache; no cache folder, nothing to do.
    try {
        remove_leftover_audio(temporary_audio_folder(app.dirs.app_cache()));
    } catch (const DirsError&) {
    }

    // 6. The unfinished files a killed clip, copy or transcription left in the output folder.
    const std::string output = store->settings_get().output_folder;
    PendingOutput::remove_abandoned(output.empty() ? default_output_folder(app.dirs)
                                                   : std::filesystem::path(output));
}

void load_approved_folders_at_setup(AppHandle& app) {
    load_approved_folders_at_setup(*app.state.try_get<AllowedRoots>(), app.dirs);
}

void load_settings_at_setup(AppHandle& app, const std::filesystem::path& config_folder) {
    load_settings_at_setup(*app.state.try_get<SettingsStore>(), config_folder);
}

void open_database_at_setup(AppHandle& app, const std::filesystem::path& config_folder) {
    open_database_at_setup(app.runtime, app.state, config_folder);
}

std::string setup_failure_message(const std::string& error_text) {
    return "Failed to setup app: error encountered during setup hook: " + error_text;
}

}  // namespace reelhold
