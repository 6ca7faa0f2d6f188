// Folder src/app/: the wiring only: Core, the managed objects, the command table, setup, wire
// messages, process start. May include every folder below it; nothing below includes app/.
//
// The core as both executables run it: the runtime, the managed objects with the hooks that tie
// them together, the command table and the setup step, built from the desktop services a shell
// provides. The desktop app and the headless runner each build one Core and hand it messages.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/core_options.hpp"
#include "core/runtime.hpp"
#include "dispatch/app_handle.hpp"
#include "dispatch/dispatcher.hpp"

namespace reelhold {

struct DesktopServices {
    Shell& shell;
    Dirs& dirs;
    FolderPicker& folder_picker;
    Opener& opener;
    SecretStore& secrets;
};

class Core {
  public:
    explicit Core(DesktopServices services, CoreOptions options = {});
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The setup step of both executables: removes what updates of earlier runs left, then
    // setup_app; throws what setup_app throws (the caller stops the application).
    void setup();

    // Starts a call; `respond` is called exactly once, from a task.
    void call(std::string cmd, nlohmann::ordered_json args, Responder respond);

    // Ends every external program the core started (the application is about to exit).
    static void end_external_programs();

    AppHandle& app() { return app_; }
    const CommandTable& commands() const { return table_; }
    Runtime& runtime() { return runtime_; }
    const CoreOptions& options() const { return options_; }

  private:
    CoreOptions options_;
    Runtime runtime_;
    ManagedState state_;
    AppHandle app_;
    CommandTable table_;
};

}  // namespace reelhold
