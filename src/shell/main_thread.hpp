// The one way onto the GTK main thread: every GTK and WebKit call that starts on another thread
// is handed over here and runs on a turn of the default main loop, in the order handed over.
#pragma once

#include <functional>

namespace reelhold {

void run_on_main_thread(std::function<void()> fn);

}  // namespace reelhold
