// The desktop application's entry: the application's own page inside the desktop shell.
#pragma once

namespace reelhold {

// Never returns; see run_desktop.
[[noreturn]] void run(int argc, char** argv);

}  // namespace reelhold
