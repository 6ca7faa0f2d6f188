// Start-up of the desktop shell against a bare WebKitGTK window, measured in one run:
//   - time from exec to the page's first answered command;
//   - memory after load: PSS of the process and every process it started (WebKit's web and
//     network processes).
// "app" is the real desktop application (run_desktop: GtkApplication, single-instance lock, tray,
// core, setup, bridge) with the shell tests' page; "bare" is a plain GtkWindow and web view that
// serves the same embedded page on a custom scheme and answers the page's one call directly.
// Both report through a script message when the page's first call has its answer.
//
//   dbus-run-session -- xvfb-run -a build/default/bin/bench-shell-startup [rounds]
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/process_start.hpp"
#include "shell/desktop_app.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_server.hpp"

// The parent's environment, copied into each child in measure with its home and XDG variables
// replaced.
extern char** environ;

namespace {

using namespace reelhold;
using Clock = std::chrono::steady_clock;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreedBy<webkit_user_script_unref>>;

// Posted by the page once its first call has been answered.
constexpr const char* kReportScript = R"JS(
window.addEventListener('load', () => {
  const report = () => window.webkit.messageHandlers.bench.postMessage('answered');
  if (window.fixture && window.fixture.firstCall) window.fixture.firstCall.then(report);
});
)JS";

// Used by both modes, so both report in the same way. The handler ignores what was posted and
// always prints exactly "answered", which is the line measure waits for.
void add_reporter(WebKitUserContentManager* manager) {
    g_signal_connect(manager, "script-message-received::bench",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         // The flush lets measure's one-byte reads of the pipe see the line at
                         // once rather than when the buffer fills.
                         std::printf("answered\n");
                         std::fflush(stdout);
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
    // At document start the script only adds a load listener. The report is posted when
    // window.fixture.firstCall resolves, and never when the page has no fixture.firstCall.
    UserScriptPtr script(webkit_user_script_new(kReportScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
}

[[noreturn]] void run_app(char* argv0) {
    standard_process_start();
    // argv is rebuilt with argv0 alone, so the "app" mode argument is not passed on to run_desktop
    // as one of its arguments.
    char* argv[] = {argv0, nullptr};
    run_desktop(embedded_fixture_page(), 1, argv, [](MainWindow& window) {
        add_reporter(webkit_web_view_get_user_content_manager(window.view()));
    });
}

// The least a WebKitGTK window needs to show the same page and answer its one call.
int run_bare() {
    // With null arguments, GTK parses no command-line options.
    gtk_init(nullptr, nullptr);
    WebKitWebContext* context = webkit_web_context_new();
    // Marking "bare" as secure makes pages loaded from it count as a secure origin.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), "bare");
    webkit_web_context_register_uri_scheme(
        context, "bare",
        [](WebKitURISchemeRequest* request, gpointer) {
            // Every request is answered from the same embedded page, looked up by the request's
            // path with an empty third argument.
            auto answer = serve_page_request(embedded_fixture_page(),
                                             webkit_uri_scheme_request_get_path(request), "");
            // g_bytes_new copies the body, so the stream stays valid after answer goes out of
            // scope when the callback returns.
            GBytesPtr bytes(g_bytes_new(answer->body.data(), answer->body.size()));
            GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
            webkit_uri_scheme_request_finish(request, stream.get(),
                                             static_cast<gint64>(answer->body.size()),
                                             answer->content_type.c_str());
        },
        nullptr, nullptr);
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    add_reporter(manager);
    // Static so the captureless lambda, which can convert to a plain function pointer for
    // G_CALLBACK, can reach the view. It is set before the page is loaded, so every "call" message
    // finds it.
    static WebKitWebView* view = nullptr;
    g_signal_connect(manager, "script-message-received::call",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
                         // Every call gets the same answer whatever its command or arguments.
                         // _answer resolves the pending promise with m.value, here {}.
                         const char* js = "window.__REELHOLD__._answer({ok: true, value: {}});";
                         webkit_web_view_evaluate_javascript(view, js, -1, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr);
                     }),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "call");
    // The smallest bridge the page needs. invoke posts {c, a} as JSON to "call" and keeps a single
    // resolver in `pending`, so a second invoke before the answer replaces the first. listen
    // returns a no-op unsubscribe.
    UserScriptPtr bridge(webkit_user_script_new(
        "let pending; window.__REELHOLD__ = {"
        "invoke: (c, a) => new Promise(r => { pending = r; "
        "window.webkit.messageHandlers.call.postMessage(JSON.stringify({c, a})); }),"
        "listen: () => () => {}, _answer: m => pending(m.value)};",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr));
    webkit_user_content_manager_add_script(manager, bridge.get());
    // The view takes the custom context and manager as construct properties. This assignment also
    // fills the static pointer that the call handler uses.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", manager, nullptr));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1100, 750);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Closing the window ends gtk_main and run_bare returns 0. Under measure, the process is ended
    // by SIGTERM instead.
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(view, "bare://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

// PSS in KiB of `root` and every process below it.
long tree_pss_kib(pid_t root) {
    // First pass: every numeric /proc entry is mapped to its parent pid. Entries such as "self"
    // are skipped, as are processes that vanish before their stat file is read.
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // The command name in parentheses may itself hold spaces or ')', so parsing starts after
        // the last ')'. close + 2 skips ") ". Example: "812 (Web Content) S 700 …" gives state 'S'
        // and ppid 700.
        size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    long total = 0;
    // Second pass: each pid walks up its ancestors until it meets root, pid 1, or a parent that is
    // not in the map (taken as 0). The walk starts at pid itself, so root is counted. Example:
    // with root 500, the chain 620→560→500 is counted.
    for (const auto& [pid, ppid] : parent) {
        bool below = false;
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                below = true;
                break;
            }
        }
        if (!below) continue;
        // smaps_rollup holds the process's summed PSS in kB. If the file cannot be read, the loop
        // ends at once and that process adds nothing.
        std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
        std::string key;
        long value;
        while (rollup >> key) {
            if (key == "Pss:" && rollup >> value) {
                total += value;
                break;
            }
            // Skips the rest of any line that is not "Pss:", up to 1 MiB of it.
            rollup.ignore(1 << 20, '\n');
        }
    }
    return total;
}

// ms runs from just before the spawn to the "answered" line. pss_kib is the process tree's PSS two
// seconds after that line.
struct Sample {
    double ms;
    long pss_kib;
};

// Runs this same binary in `mode` with a fresh home directory and runtime directory, times it
// until its first output line, samples the memory of its process tree, then ends it and deletes
// the directory.
Sample measure(const std::string& self, const std::string& mode) {
    char home_template[] = "/tmp/reelhold-bench-XXXXXX";
    std::string home = mkdtemp(home_template);
    std::filesystem::create_directory(home + "/run");
    // owner_all replaces the permissions, leaving the runtime directory at mode 0700.
    std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        // strncmp returns non-zero when the prefix differs, so a variable is kept only when it is
        // neither HOME nor any XDG_ one. Other XDG directories then fall back to their defaults
        // under the new HOME.
        if (std::strncmp(*e, "HOME=", 5) && std::strncmp(*e, "XDG_", 4)) env.emplace_back(*e);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_RUNTIME_DIR=" + home + "/run");
    // Turns off GTK's accessibility bridge in the child.
    env.push_back("NO_AT_BRIDGE=1");
    std::vector<char*> envp;
    // envp points into the strings of env, which stays alive until after posix_spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, and the child closes its copy of
    // the read end.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string mode_arg = mode;
    char* argv[] = {const_cast<char*>(self.c_str()), mode_arg.data(), nullptr};
    // The clock starts before the spawn, so process start and exec are part of the time.
    const auto start = Clock::now();
    pid_t pid;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) std::exit(1);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end, so read returns 0 at end-of-file if the child exits without
    // writing a line, instead of blocking for good.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Any other first line, or none at all, stops the whole bench and shows what was read.
    if (line != "answered") {
        std::fprintf(stderr, "%s: no answer (%s)\n", mode.c_str(), line.c_str());
        std::exit(1);
    }
    // Let the page settle after its first answer before reading memory.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long pss = tree_pss_kib(pid);
    // SIGTERM goes to the direct child alone, and waitpid reaps it before its home directory is
    // removed.
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(out[0]);
    std::filesystem::remove_all(home);
    return {ms, pss};
}

// Takes a copy and sorts it. With an even count it picks the upper middle value: {3,5,8,9} gives
// 8. Every caller passes at least one value, since rounds is at least 1.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // A child launched by measure gets "app" or "bare" as its only argument and runs that mode in
    // place of the bench.
    if (argc > 1 && std::strcmp(argv[1], "app") == 0) run_app(argv[0]);
    if (argc > 1 && std::strcmp(argv[1], "bare") == 0) return run_bare();

    // Any other first argument is read as a round count. atoi gives 0 for text that is not a
    // number, which is raised to 1, so "abc" means one round. With no argument, 7 rounds run.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // Children run the same binary whatever argv[0] held.
    const std::string self = std::filesystem::canonical("/proc/self/exe");
    // Both results are dropped.
    measure(self, "bare");  // warm the file cache for both
    measure(self, "app");
    std::vector<double> app_ms, bare_ms, app_mib, bare_mib;
    for (int i = 0; i < rounds; ++i) {
        // Each round runs bare, then app, so slow drift over the run touches both alike.
        for (const std::string mode : {"bare", "app"}) {
            Sample s = measure(self, mode);
            (mode == "app" ? app_ms : bare_ms).push_back(s.ms);
            (mode == "app" ? app_mib : bare_mib).push_back(s.pss_kib / 1024.0);
        }
    }
    std::printf("rounds: %d (medians)\n", rounds);
    // Each ratio is app's median over bare's, printed beside its goal.
    std::printf(
        "exec to first answered command: app %.0f ms, bare WebKitGTK %.0f ms, ratio %.2f (goal <= "
        "1.15)\n",
        median(app_ms), median(bare_ms), median(app_ms) / median(bare_ms));
    std::printf("PSS after load: app %.1f MiB, bare WebKitGTK %.1f MiB, ratio %.2f (goal <= 1.2)\n",
                median(app_mib), median(bare_mib), median(app_mib) / median(bare_mib));
    return 0;
}
