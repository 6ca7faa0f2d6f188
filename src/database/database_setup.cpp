#include "database/database_setup.hpp"

namespace reelhold {

void open_database_at_setup(AppHandle&, const std::filesystem::path&) {}

}  // namespace reelhold
