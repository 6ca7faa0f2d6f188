// Launching the application while it runs: the second process hands over its arguments and
// exits with status 0, and the first keeps its one window. Both with a session bus (the
// GtkApplication road) and without one (our own lock in the runtime folder).
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gobject_ptr.hpp"
#include "support/temp_dir.hpp"

// Last: Xlib defines macros (None, Bool, Status) that clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace reelhold::testing {
namespace {

using Env = std::vector<std::string>;

pid_t spawn(const std::vector<std::string>& argv, const Env& env) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    return pid;
}

// Waits for the process to end (bounded, to stop a hung test); its exit status, or -1.
int wait_exit(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Ends a started process with the test, whatever way the test ends.
struct Child {
    pid_t pid = -1;
    ~Child() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            wait_exit(pid);
        }
    }
};

// Windows of other tests on the same display come and go while we look: ignore the errors
// about windows that have just gone instead of letting Xlib end the process.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// Mapped top-level windows titled "Reelhold" that belong to `pid`.
int app_windows(Display* display, pid_t pid) {
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    int found = 0;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        bool titled =
            XFetchName(display, children[i], &name) && name && std::string(name) == "Reelhold";
        if (name) XFree(name);
        if (!titled) continue;
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                               &format, &items, &after, &data) == Success &&
            data && items == 1) {
            if (static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) ++found;
        }
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// A session bus of the test's own, so no other instance on the machine's bus is found. Its
// error output goes nowhere: services it starts would otherwise keep the test's output open
// after the test has ended.
class PrivateBus {
  public:
    PrivateBus() {
        gchar* argv[] = {const_cast<gchar*>("dbus-daemon"), const_cast<gchar*>("--session"),
                         const_cast<gchar*>("--nofork"), const_cast<gchar*>("--print-address"),
                         nullptr};
        gint out = -1;
        if (!g_spawn_async_with_pipes(
                nullptr, argv, nullptr,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                nullptr, &pid_, nullptr, &out, nullptr, nullptr)) {
            return;
        }
        char c;
        while (read(out, &c, 1) == 1 && c != '\n') address_ += c;
        close(out);
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

  private:
    GPid pid_ = -1;
    std::string address_;
};

class SingleInstance : public ::testing::TestWithParam<bool> {};

TEST_P(SingleInstance, SecondLaunchExitsZeroAndTheFirstKeepsOneWindow) {
    const bool with_bus = GetParam();
    TempDir home;
    std::filesystem::create_directory(home.path() / "run");
    std::filesystem::permissions(home.path() / "run", std::filesystem::perms::owner_all);
    std::optional<PrivateBus> bus;
    if (with_bus) {
        bus.emplace();
        ASSERT_FALSE(bus->address().empty());
    }

    Env env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        for (const char* drop : {"HOME=", "XDG_", "DBUS_SESSION_BUS_ADDRESS="}) {
            if (entry.rfind(drop, 0) == 0) entry.clear();
        }
        if (!entry.empty()) env.push_back(entry);
    }
    env.push_back("HOME=" + home.path().string());
    env.push_back("XDG_RUNTIME_DIR=" + (home.path() / "run").string());
    env.push_back("NO_AT_BRIDGE=1");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" +
                  (with_bus ? bus->address() : "unix:path=" + (home.path() / "no-bus").string()));

    XSetErrorHandler(&ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Child first_process{spawn({REELHOLD_FIXTURE_APP}, env)};
    const pid_t first = first_process.pid;
    ASSERT_GT(first, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (app_windows(display, first) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(app_windows(display, first), 1);

    Child second{spawn({REELHOLD_FIXTURE_APP, "reelhold://open?item=1", "--unknown-flag"}, env)};
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(wait_exit(second.pid), 0);
    second.pid = -1;
    XSync(display, False);
    EXPECT_EQ(app_windows(display, first), 1);
    int status = 0;
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first instance is still running";

    XCloseDisplay(display);
}

TEST(Startup, WithoutADisplayStopsWithStatus101AndSaysWhy) {
    TempDir home;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
            entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0) {
            env.push_back(entry);
        }
    }
    env.push_back("HOME=" + home.path().string());
    env.push_back("XDG_RUNTIME_DIR=" + home.path().string());
    std::vector<gchar*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    gchar* argv[] = {const_cast<gchar*>(REELHOLD_FIXTURE_APP), nullptr};
    GCharPtr err;
    gint status = 0;
    ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_STDOUT_TO_DEV_NULL, nullptr,
                             nullptr, nullptr, out_param(err), &status, nullptr));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    const std::string output = err.get();
    EXPECT_NE(output.find("error while running Reelhold: "), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Bus, SingleInstance, ::testing::Values(true, false), [](const auto& info) {
    return info.param ? "WithSessionBus" : "WithoutSessionBus";
});

}  // namespace
}  // namespace reelhold::testing
