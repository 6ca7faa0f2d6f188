#include "settings/settings_setup.hpp"

namespace reelhold {

void load_settings_at_setup(AppHandle&, const std::filesystem::path&) {}

}  // namespace reelhold
