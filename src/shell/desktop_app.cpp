#include "shell/desktop_app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core.hpp"
#include "app/setup.hpp"
#include "platform/linux/gio_opener.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "platform/xdg_dirs.hpp"
#include "shell/app_config.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/gtk_folder_picker.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/instance_lock.hpp"
#include "shell/main_window.hpp"
#include "shell/tray_icon.hpp"

namespace reelhold {

namespace {

[[noreturn]] void end_process(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

[[noreturn]] void fatal(const std::string& description) {
    std::fprintf(stderr, "error while running Reelhold: %s\n", description.c_str());
    end_process(101);
}

// Everything the running application holds; lives until the process ends.
struct Desktop {
    explicit Desktop(std::shared_ptr<PageChannel> channel)
        : channel(std::move(channel)),
          shell(this->channel),
          picker(dirs, [this]() -> GtkWindow* { return window ? window->window() : nullptr; }),
          core({shell, dirs, picker, opener, secrets}) {}

    AppContext context{{}, nullptr};
    std::shared_ptr<PageChannel> channel;
    GioOpener opener;
    LibsecretStore secrets{kAppIdentifier};
    XdgDirs dirs;
    GtkShell shell;
    GtkFolderPicker picker;
    Core core;
    std::unique_ptr<MainWindow> window;
    std::function<void(MainWindow&)> on_window;
};

// A later launch of the application: its arguments and folder are not used; the running
// instance only brings its window to the front.
void on_second_instance(AppHandle& app, std::vector<std::string>, std::string) {
    app.runtime.spawn([&app]() -> asio::awaitable<void> {
        app.shell.focus_main_window();
        co_return;
    });
}

void on_activate(GtkApplication* application, gpointer data) {
    auto* desktop = static_cast<Desktop*>(data);
    if (desktop->window) return;
    auto setup = [desktop](AppHandle&) {
        if (desktop->on_window) desktop->on_window(*desktop->shell.main_window());
        desktop->core.setup();
    };
    try {
        desktop->window = open_main_window_then_setup(desktop->context, desktop->core.app(),
                                                      desktop->core.commands(), desktop->channel,
                                                      desktop->shell, application, setup);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", setup_failure_message(e.what()).c_str());
        end_process(101);
    }
}

// A stop from outside (SIGTERM, SIGINT, SIGHUP) ends the external programs on the main loop and
// then leaves the loop like a normal quit.
gboolean on_stop_signal(gpointer application) {
    Core::end_external_programs();
    g_application_quit(G_APPLICATION(application));
    return G_SOURCE_REMOVE;
}

void end_on_signals(GtkApplication* application) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(number, on_stop_signal, application);
    }
}

int on_command_line(GApplication* application, GApplicationCommandLine* command_line,
                    gpointer data) {
    auto* desktop = static_cast<Desktop*>(data);
    if (!g_application_command_line_get_is_remote(command_line)) {
        g_application_activate(application);
        return 0;
    }
    std::vector<std::string> args;
    int argc = 0;
    GStrvPtr argv(g_application_command_line_get_arguments(command_line, &argc));
    for (int i = 1; i < argc; ++i) args.emplace_back(argv.get()[i]);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    on_second_instance(desktop->core.app(), std::move(args), cwd ? cwd : "");
    return 0;
}

}  // namespace

std::unique_ptr<MainWindow> open_main_window_then_setup(
    const AppContext& context, AppHandle& app, const CommandTable& table,
    std::shared_ptr<PageChannel> channel, GtkShell& shell, GtkApplication* application,
    const std::function<void(AppHandle&)>& setup) {
    auto window =
        std::make_unique<MainWindow>(context, app, table, std::move(channel), application);
    shell.set_main_window(window.get());
    window->show_start_page();
    setup(app);
    return window;
}

void run_desktop(const EmbeddedPage& page, int argc, char** argv,
                 std::function<void(MainWindow&)> on_window) {
    // The core: managed objects and the dispatcher's command table (the setup step runs once the
    // window exists), then the configuration, built on a thread of its own.
    auto* desktop = new Desktop(std::make_shared<PageChannel>());  // lives until the process ends
    desktop->on_window = std::move(on_window);
    desktop->context = build_app_context_on_own_thread(page);

    // The shell.
    if (!gtk_init_check(nullptr, nullptr))
        fatal("failed to initialise GTK: cannot open the display");
    const std::string& identifier = desktop->context.config.identifier;
    GtkApplication* application =
        gtk_application_new(identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
    GErrorPtr error;
    if (!g_application_register(G_APPLICATION(application), nullptr, out_param(error))) {
        fatal(error ? error->message : "cannot register the application");
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) {
        // The running instance gets this launch's command line; no window exists here.
        end_process(g_application_run(G_APPLICATION(application), argc, argv));
    }
    auto* lock = new InstanceLock(identifier);
    if (!lock->acquired()) {
        // No session bus told us, but another instance holds the lock.
        std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
        GCharPtr cwd(g_get_current_dir());
        lock->hand_over(args, cwd.get());
        end_process(0);
    }
    lock->listen([desktop](std::vector<std::string> args, std::string cwd) {
        on_second_instance(desktop->core.app(), std::move(args), std::move(cwd));
    });
    new TrayIcon(identifier);

    end_on_signals(application);
    g_signal_connect(application, "command-line", G_CALLBACK(on_command_line), desktop);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), desktop);
    int status = g_application_run(G_APPLICATION(application), argc, argv);

    // Nothing is saved at exit; the programs the core started end with it.
    Core::end_external_programs();
    end_process(status);
}

}  // namespace reelhold
