// The standard start of every executable of ours: closed standard streams reopened on
// /dev/null, SIGPIPE ignored, the main thread named.
#pragma once

namespace reelhold {

void standard_process_start();

}  // namespace reelhold
