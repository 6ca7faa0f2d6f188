// The native folder picker, in its waiting form: the caller's task waits while the desktop
// shows the dialog on its own thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace reelhold {

class FolderPicker {
  public:
    virtual ~FolderPicker() = default;
    // Shows the picker and calls `done` once, from any thread, with the chosen folder or
    // nothing when the user cancelled.
    virtual void pick_folder(std::function<void(std::optional<std::filesystem::path>)> done) = 0;
};

}  // namespace reelhold
