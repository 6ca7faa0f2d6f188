// Our own single-instance guard, beside GtkApplication's: GtkApplication finds the running
// instance over the session bus and silently runs a second one when there is no bus. This lock
// (a locked file in the user's runtime folder) holds without a bus, and a socket beside it
// carries a later launch's arguments to the running instance.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gobject_ptr.hpp"

namespace reelhold {

class InstanceLock {
  public:
    using OnLaunch = std::function<void(std::vector<std::string> args, std::string cwd)>;

    // Tries to take the lock for `identifier` in `folder` (the user's runtime folder when empty).
    explicit InstanceLock(const std::string& identifier, std::string folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    bool acquired() const { return fd_ != -1; }

    // Without the lock: sends the arguments and the working folder to the holder. False when
    // the holder cannot be reached.
    bool hand_over(const std::vector<std::string>& args, const std::string& cwd) const;

    // With the lock: listens for later launches on the main loop.
    void listen(OnLaunch on_launch);

  private:
    static gboolean on_incoming(GSocketService*, GSocketConnection*, GObject*, gpointer self);

    std::string lock_path_;
    std::string socket_path_;
    int fd_ = -1;
    GObjectPtr<GSocketService> service_;  // while listening
    OnLaunch on_launch_;
};

}  // namespace reelhold
