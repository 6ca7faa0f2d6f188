// The pipes between us and a child: each end closes itself (an owned descriptor), and every pipe is
// made close-on-exec so that no child inherits an end it was not handed.
#pragma once

#include "core/unique_fd.hpp"

namespace reelhold {

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Throws ProcessError.
Pipe make_pipe();

// Reads of the descriptor answer at once from now on, with EAGAIN when there is nothing.
void set_nonblocking(int fd);

}  // namespace reelhold
