// Loads settings.json into SettingsStore at start-up, each invalid value replaced by its default.
// Nothing here fails: a missing, unreadable or malformed file gives the defaults.
#pragma once

#include <filesystem>

#include "settings/settings.hpp"

namespace reelhold {

class SettingsStore;

// Reads settings.json in `config_folder` into the store, which keeps that file from now on.
void load_settings_at_setup(SettingsStore& store, const std::filesystem::path& config_folder);

// Each field judged on its own: an invalid value takes the default's; a non-blank output folder
// is kept exactly as written (it is checked where it is used); the API key is always emptied.
Settings sanitize_loaded_settings(Settings loaded);

}  // namespace reelhold
