// Folder src/shell/: the GTK and WebKitGTK desktop shell, the only folder with a toolkit. May
// include app/ and the folders below it.
//
// The desktop application's entry: the application's own page inside the desktop shell.
#pragma once

namespace reelhold {

// Never returns; see run_desktop.
[[noreturn]] void run(int argc, char** argv);

}  // namespace reelhold
