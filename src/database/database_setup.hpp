// Opens reelhold.db at start-up and registers the pool; a database that cannot be opened leaves
// the run without one.
#pragma once

#include <filesystem>

#include "app/app_handle.hpp"

namespace reelhold {

void open_database_at_setup(AppHandle& app, const std::filesystem::path& config_folder);

}  // namespace reelhold
