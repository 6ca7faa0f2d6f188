#include "app/core.hpp"

#include "app/command_table.hpp"
#include "app/core_state.hpp"
#include "app/setup.hpp"
#include "process/executable_path.hpp"
#include "process/process_runner.hpp"
#include "update/updater.hpp"

namespace reelhold {

Core::Core(DesktopServices services, CoreOptions options)
    : options_(std::move(options)),
      app_{runtime_,        state_,          services.shell, services.dirs, services.folder_picker,
           services.opener, services.secrets},
      table_(build_command_table()) {
    register_managed_objects(state_, services.dirs, options_);
}

void Core::setup() {
    // What an update of an earlier run left: the folder it replaced, or the staging of one that
    // was stopped.
    try {
        clean_up_after_updates(executable_path());
    } catch (const std::exception&) {
    }
    setup_app(app_);
}

void Core::call(std::string cmd, nlohmann::ordered_json args, Responder respond) {
    dispatch(app_, table_, std::move(cmd), std::move(args), std::move(respond));
}

void Core::end_external_programs() { kill_all_children(); }

}  // namespace reelhold
