// Loads settings.json into SettingsStore at start-up, each invalid value replaced by its default.
#pragma once

#include <filesystem>

#include "app/app_handle.hpp"

namespace reelhold {

void load_settings_at_setup(AppHandle& app, const std::filesystem::path& config_folder);

}  // namespace reelhold
