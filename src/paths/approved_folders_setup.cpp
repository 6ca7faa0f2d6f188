#include "paths/approved_folders_setup.hpp"

namespace reelhold {

void load_approved_folders_at_setup(AppHandle&) {}

}  // namespace reelhold
