// Threads of our own that hand their results to a runtime's executors (the watchers of external
// programs) say here when they start and end, so that a runtime being shut down can wait for
// them instead of pulling its executors from under a thread that is still handing something
// over. The application never shuts its runtime down (it ends the process); tests do, many times.
//
// Thread safety: every function may be called from any thread, also while the process exits
// (the state is never destroyed).
#pragma once

#include <chrono>

namespace reelhold {

void detached_work_started();
void detached_work_finished();

// Waits until no detached work runs, at most `limit`; true when none runs.
bool wait_detached_work_idle(std::chrono::milliseconds limit);

}  // namespace reelhold
