// Folder src/platform/: what the core asks of the desktop (Shell, Dirs, SecretStore, Opener,
// FolderPicker); linux/ implements some. May include core/, process/.
//
// What the core asks of the desktop it runs in. The GTK shell implements these for the app;
// the headless runner and the tests implement them for themselves.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace reelhold {

class Shell {
  public:
    virtual ~Shell() = default;
    // Sends a named event to the page. Safe from any thread; events keep their order.
    virtual void emit(const std::string& event, nlohmann::ordered_json payload) = 0;
    // Brings the `main` window to the front; does nothing when there is none.
    virtual void focus_main_window() = 0;
};

}  // namespace reelhold
