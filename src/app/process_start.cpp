/*
 * Makes a process start with usable standard streams, ignored SIGPIPE and a named main thread.
 */
#include "app/process_start.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace reelhold {

void standard_process_start() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // open takes the lowest free descriptor, usually fd itself; otherwise dup2 moves it
            // there.
            int opened = ::open("/dev/null", O_RDWR);
            if (opened == -1) std::abort();
            if (opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    ::signal(SIGPIPE, SIG_IGN);
    ::pthread_setname_np(::pthread_self(), "main");
}

}  // namespace reelhold
