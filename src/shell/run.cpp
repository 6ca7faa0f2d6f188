/*
 * Starts the desktop shell on the page embedded in the program.
 */
#include "shell/run.hpp"

#include "shell/desktop_app.hpp"
#include "shell/embedded_page.hpp"

namespace reelhold {

void run(int argc, char** argv) { run_desktop(embedded_web_page(), argc, argv); }

}  // namespace reelhold
