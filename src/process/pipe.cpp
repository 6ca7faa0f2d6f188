/*
 * Makes owned close-on-exec pipes and non-blocking descriptors.
 */
#include "process/pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "process/process_error.hpp"

namespace reelhold {

Pipe make_pipe() {
    int fds[2];
    // The flag is set in the same call, so a fork on another thread never sees the ends without
    // it.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw ProcessError(std::string("pipe: ") + std::strerror(errno));
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace reelhold
