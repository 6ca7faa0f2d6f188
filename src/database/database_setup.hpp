// Opens reelhold.db at start-up and registers the pool; a database that cannot be opened leaves
// the run without one.
#pragma once

#include <filesystem>

namespace reelhold {

class ManagedState;
class Runtime;

// Waits on the calling thread while the pool opens on `runtime`; registers it in `state`.
void open_database_at_setup(Runtime& runtime, ManagedState& state,
                            const std::filesystem::path& config_folder);

}  // namespace reelhold
