// The handle of one started program: its process id and a pidfd, which together let a kill reach
// the program's whole process group and never a later process that reuses the id.
//
// Thread safety: kill() may be called from any thread at any time, also after the program's end;
// the watcher marks the reaping under the same mutex.
#pragma once

#include <mutex>

namespace reelhold {

class ChildHandle {
  public:
    ChildHandle(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~ChildHandle();
    ChildHandle(const ChildHandle&) = delete;
    ChildHandle& operator=(const ChildHandle&) = delete;

    int pid() const { return pid_; }
    // Ends the program and its process group at once with signal 9. Harmless after its end.
    void kill();

    // Used by the watcher: reaps the child and keeps kill() away from a reused process id.
    void mark_reaped();
    int pidfd() const { return pidfd_; }

  private:
    std::mutex mutex_;
    int pid_;
    int pidfd_;
    bool reaped_ = false;  // guarded by mutex_
};

}  // namespace reelhold
