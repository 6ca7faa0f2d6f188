#include "process/process_runner.hpp"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "process/child_watch.hpp"
#include "process/pipe.hpp"

extern char** environ;

namespace reelhold {
namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::vector<std::string> build_environment(const EnvPairs& pairs) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string_view name = entry.substr(0, eq);
        bool replaced = false;
        for (const auto& [k, v] : pairs) {
            if (k == name) replaced = true;
        }
        if (!replaced) env.emplace_back(entry);
    }
    for (const auto& [k, v] : pairs) env.push_back(k + "=" + v);
    return env;
}

// Runs in the child between fork and exec: only async-signal-safe calls. Reports a failure of
// exec (or of the set-up before it) as its errno on `report`, which exec closes on success.
[[noreturn]] void report_and_exit(int report) {
    int code = errno;
    while (::write(report, &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp, int in,
                             int out, int err, int report, int* inherited,
                             std::size_t inherited_count, pid_t parent) {
    // Ends with us when we die, whatever way we die; then checks that we did not die already.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(report);
    if (::getppid() != parent) ::_exit(127);
    if (::setpgid(0, 0) != 0) report_and_exit(report);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) report_and_exit(report);
    // The handed descriptors take 3, 4, … in order. Everything still needed is first moved above
    // that range, so that no dup2 overwrites a descriptor that is yet to be placed.
    const int first_free = 3 + static_cast<int>(inherited_count);
    const int moved_report = ::fcntl(report, F_DUPFD_CLOEXEC, first_free);
    if (moved_report < 0) report_and_exit(report);
    report = moved_report;
    for (std::size_t i = 0; i < inherited_count; ++i) {
        inherited[i] = ::fcntl(inherited[i], F_DUPFD, first_free);
        if (inherited[i] < 0) report_and_exit(report);
    }
    for (std::size_t i = 0; i < inherited_count; ++i) {
        if (::dup2(inherited[i], 3 + static_cast<int>(i)) < 0) report_and_exit(report);
    }
    // Every other descriptor stays with us; the report pipe closes itself at exec.
    if (report > first_free) {
        ::close_range(static_cast<unsigned>(first_free), static_cast<unsigned>(report) - 1, 0);
    }
    ::close_range(static_cast<unsigned>(report) + 1, ~0U, 0);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number) ::sigaction(number, &action, nullptr);
    sigset_t empty;
    sigemptyset(&empty);
    ::sigprocmask(SIG_SETMASK, &empty, nullptr);
    ::execve(program, argv, envp);
    report_and_exit(report);
}

}  // namespace

SpawnedProcess sidecar_spawn(const ProcessCommand& command, asio::any_io_executor executor) {
    Pipe in = make_pipe();
    Pipe out = make_pipe();
    Pipe err = make_pipe();
    Pipe report = make_pipe();

    // Everything the child needs is built before the fork: it may not allocate afterwards.
    std::string program = command.program.string();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> args = command.args;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = build_environment(command.env);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<int> inherited = command.inherited;

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) throw ProcessError("failed to start " + program + ": " + std::strerror(errno));
    if (pid == 0) {
        exec_child(program.c_str(), argv.data(), envp.data(), in.read_end.get(),
                   out.write_end.get(), err.write_end.get(), report.write_end.get(),
                   inherited.data(), inherited.size(), parent);
    }
    // The child has its own group from its first instruction on, whoever looks first.
    ::setpgid(pid, pid);
    report.write_end.reset();
    int child_errno = 0;
    ssize_t got;
    while ((got = ::read(report.read_end.get(), &child_errno, sizeof child_errno)) < 0 &&
           errno == EINTR) {
    }
    if (got > 0) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw ProcessError("failed to start " + program + ": " + std::strerror(child_errno));
    }
    int pidfd = pidfd_open(pid);
    if (pidfd < 0) {
        int saved = errno;
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        throw ProcessError("failed to watch " + program + ": " + std::strerror(saved));
    }

    auto child = std::make_shared<ChildHandle>(pid, pidfd);
    auto receiver = std::make_shared<EventReceiver>(executor);
    register_child(child);
    in.read_end.reset();
    out.write_end.reset();
    err.write_end.reset();
    start_watching(
        command.max_line_bytes, child, receiver->channel(),
        WatchedPipes{std::move(out.read_end), std::move(err.read_end), std::move(in.write_end)});
    return {receiver, child};
}

}  // namespace reelhold
