/*
 * Kills a started program's process group, and the program itself through its pidfd, unless the
 * watcher has already reaped it.
 */
#include "process/child_handle.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace reelhold {
namespace {

int pidfd_send_signal(int pidfd, int sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

}  // namespace

ChildHandle::~ChildHandle() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildHandle::kill() {
    std::lock_guard lock(mutex_);
    // Once the child is reaped its id may belong to another process, so nothing is sent.
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);  // the whole group: yt-dlp's ffmpeg goes too
    pidfd_send_signal(pidfd_, SIGKILL);
}

void ChildHandle::mark_reaped() {
    std::lock_guard lock(mutex_);
    reaped_ = true;
}

}  // namespace reelhold
