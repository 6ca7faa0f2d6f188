// Loads approved-folders.json into AllowedRoots at start-up.
#pragma once

#include "app/app_handle.hpp"

namespace reelhold {

void load_approved_folders_at_setup(AppHandle& app);

}  // namespace reelhold
