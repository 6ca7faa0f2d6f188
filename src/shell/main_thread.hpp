// The one way onto the GTK main thread: every GTK and WebKit call that starts on another thread
// is handed over here and runs on a turn of the default main loop, in the order handed over.
#pragma once

#include <functional>

namespace reelhold {

void run_on_main_thread(std::function<void()> fn);

// Main thread work that gives way: `fn` runs on a later turn, after input, redraws and the idle
// work already waiting.
void run_on_main_thread_when_idle(std::function<void()> fn);

}  // namespace reelhold
