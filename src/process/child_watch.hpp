// The watcher of one started program, on a thread of its own: it reads both output pipes as
// lines, reaps the program through its pidfd, and reports everything in order on the channel,
// its end last. A receiver that is slow holds the watcher back (the channel is bounded); one that
// has gone does not: the pipes are still drained, so the program never blocks on a write.
#pragma once

#include <cstddef>
#include <memory>

#include "process/child_handle.hpp"
#include "process/pipe.hpp"
#include "process/process_events.hpp"

namespace reelhold {

struct WatchedPipes {
    UniqueFd out;  // the program's standard output, read end
    UniqueFd err;  // its standard error, read end
    UniqueFd in;   // its standard input, write end: closed once the program has ended
};

// Starts the watcher's thread and returns; the thread counts as detached work while it runs,
// and forgets the child in the registry once it has been reaped.
void start_watching(std::size_t max_line_bytes, std::shared_ptr<ChildHandle> child,
                    std::shared_ptr<EventReceiver::Channel> channel, WatchedPipes pipes);

}  // namespace reelhold
