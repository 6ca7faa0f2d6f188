#include "database/database_setup.hpp"

#include <cstdio>
#include <exception>

#include "core/app_error.hpp"
#include "core/managed_state.hpp"
#include "core/runtime.hpp"
#include "database/schema.hpp"

namespace reelhold {

void open_database_at_setup(Runtime& runtime, ManagedState& state,
                            const std::filesystem::path& config_folder) {
    try {
        // Setup runs on the main thread and waits here; the pool's own work runs on the
        // runtime and the connections' threads.
        std::shared_ptr<DbPool> pool =
            asio::co_spawn(runtime.tasks(), init_database(config_folder / "reelhold.db"),
                           asio::use_future)
                .get();
        state.manage(std::move(pool));
    } catch (const AppError& e) {
        // The run goes on without history; say why once, where a user can find it.
        std::fprintf(stderr, "Reelhold: the database could not be opened: %s\n",
                     e.message().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Reelhold: the database could not be opened: %s\n", e.what());
    }
}

}  // namespace reelhold
