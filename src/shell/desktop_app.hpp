// The desktop application around one embedded page: the core's managed objects, dispatcher and
// setup step inside a GtkApplication with one window, a tray icon and a single-instance guard.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "shell/embedded_page.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/main_window.hpp"

namespace reelhold {

// Runs the application and ends the process: with the event loop's exit status, with 0 when
// another instance is already running (after handing it this launch's arguments), or with 101
// when the shell cannot be built or setup fails. `argv` is handed to the running instance and
// otherwise not used.
// Creates the `main` window, starts loading the page, then runs `setup` on the main thread and
// blocks it until setup ends, so the page's first calls are dispatched after setup. Exceptions
// of `setup` are passed on.
std::unique_ptr<MainWindow> open_main_window_then_setup(
    const AppContext& context, AppHandle& app, const CommandTable& table,
    std::shared_ptr<PageChannel> channel, GtkShell& shell, GtkApplication* application,
    const std::function<void(AppHandle&)>& setup);

// `on_window`, when given, is called once the window exists, before setup (for instrumentation
// such as the start-up benchmark).
[[noreturn]] void run_desktop(const EmbeddedPage& page, int argc, char** argv,
                              std::function<void(MainWindow&)> on_window = {});

}  // namespace reelhold
