/*
 * Registers the notices, check and install commands. Each update command builds an Updater from
 * the "config" state and passes it, with the application's runtime, to the app_update helpers.
 */
#include "update/update_commands.hpp"

#include "core/app_error.hpp"
#include "process/executable_path.hpp"
#include "update/app_update.hpp"
#include "update/third_party_notices.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// An UpdaterError keeps its own step; any other runtime_error is reported as the Unavailable step
// with its message.
Updater updater_for(const UpdaterConfig& config) {
    try {
        return obtain_updater(config, executable_path());
    } catch (const UpdaterError& e) {
        throw updater_app_error(e);
    } catch (const std::runtime_error& e) {
        throw updater_app_error(UpdaterError(UpdaterError::Step::Unavailable, e.what()));
    }
}

asio::awaitable<Json> check_app_update(Invocation& call) {
    auto config = call.state<UpdaterConfig>("config");
    Updater updater = updater_for(*config);
    co_return co_await check_app_update_with(call.app().runtime, updater);
}

asio::awaitable<Json> install_app_update(Invocation& call) {
    auto config = call.state<UpdaterConfig>("config");
    Updater updater = updater_for(*config);
    const AppHandle& app = call.app();
    // Progress reaches the front end as "app-update-progress" events; the lambda holds the
    // application handle by reference.
    UpdateEmit emit = [&app](Json payload) { app.emit("app-update-progress", std::move(payload)); };
    // The Updater is captured by copy, so the restart does not depend on this coroutine's local.
    std::function<void()> restart = [updater] { restart_application(updater); };
    co_await install_app_update_with(app.runtime, updater, config->installing, std::move(emit),
                                     std::move(restart));
    co_return nullptr;
}

}  // namespace

void register_update_commands(CommandTable& table) {
    register_notices_commands(table);
    table.add("check_app_update", check_app_update);
    table.add("install_app_update", install_app_update);
}

}  // namespace reelhold
