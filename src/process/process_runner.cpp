#include "process/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <set>
#include <thread>

extern char** environ;

#include "core/detached_work.hpp"

namespace reelhold {
namespace {

// The running children, for kill_all_children. Never destroyed: a watcher may still end one
// while the process runs its exit handlers.
struct Children {
    std::mutex mutex;
    std::set<std::shared_ptr<ChildHandle>> handles;
};
Children& children() {
    static auto* all = new Children;
    return *all;
}

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int pidfd_send_signal(int pidfd, int sig) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd = o.fd;
        o.fd = -1;
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw ProcessError(std::string("pipe: ") + std::strerror(errno));
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
}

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

// Splits a stream into lines at LF, CR or CRLF; the tail without a line end waits for more.
// A line longer than the limit keeps its first bytes up to the limit followed by "…"; the rest
// of it is dropped as it arrives, so no output can grow memory without bound.
class LineSplitter {
  public:
    explicit LineSplitter(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    template <class Emit>
    void feed(std::string_view data, Emit&& emit) {
        for (char c : data) {
            if (pending_cr_) {
                pending_cr_ = false;
                if (c == '\n') continue;
            }
            if (c == '\n' || c == '\r') {
                end_line(emit);
                pending_cr_ = (c == '\r');
            } else if (buffer_.size() < max_bytes_) {
                buffer_.push_back(c);
            } else {
                cut_ = true;
            }
        }
    }
    template <class Emit>
    void finish(Emit&& emit) {
        if (!buffer_.empty()) end_line(emit);
    }

  private:
    template <class Emit>
    void end_line(Emit& emit) {
        if (cut_) buffer_ += kLineCutMark;
        emit(std::move(buffer_));
        buffer_.clear();
        cut_ = false;
    }

    std::size_t max_bytes_;
    std::string buffer_;
    bool pending_cr_ = false;
    bool cut_ = false;
};

// Watches one child on a thread of its own: reads both pipes, reaps it, reports in order.
void watch(std::size_t max_line_bytes, std::shared_ptr<ChildHandle> child,
           std::shared_ptr<EventReceiver::Channel> channel, Fd out, Fd err, Fd in) {
    std::vector<ProcessEvent> batch;
    auto flush = [&] {
        if (batch.empty()) return;
        try {
            // The quick way while the receiver keeps up; else wait for room (back-pressure).
            if (!channel->try_send(asio::error_code{}, batch)) {
                channel->async_send(asio::error_code{}, std::move(batch), asio::use_future).get();
            }
        } catch (...) {
            // The receiver has gone away; keep draining so the child never blocks on a pipe.
        }
        batch.clear();
    };
    auto send = [&](ProcessEvent event) { batch.push_back(std::move(event)); };
    LineSplitter out_lines(max_line_bytes), err_lines(max_line_bytes);
    auto emit_out = [&](std::string line) {
        send({ProcessEvent::Kind::Stdout, std::move(line), {}, {}});
    };
    auto emit_err = [&](std::string line) {
        send({ProcessEvent::Kind::Stderr, std::move(line), {}, {}});
    };

    for (int fd : {out.fd, err.fd}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    bool out_open = true, err_open = true, exited = false;
    char buf[65536];

    // Reads what is there now; false once the pipe is at its end (or broken).
    auto read_some = [&](int fd, LineSplitter& lines, auto& emit) {
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0) {
                lines.feed(std::string_view(buf, static_cast<std::size_t>(n)), emit);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0)
                send({ProcessEvent::Kind::Error,
                      std::string("read: ") + std::strerror(errno),
                      {},
                      {}});
            return false;
        }
    };

    siginfo_t info{};
    while (!exited) {
        pollfd fds[3] = {{out_open ? out.fd : -1, POLLIN, 0},
                         {err_open ? err.fd : -1, POLLIN, 0},
                         {child->pidfd(), POLLIN, 0}};
        int r = ::poll(fds, 3, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            send({ProcessEvent::Kind::Error, std::string("poll: ") + std::strerror(errno), {}, {}});
            break;
        }
        if (out_open && fds[0].revents) out_open = read_some(out.fd, out_lines, emit_out);
        if (err_open && fds[1].revents) err_open = read_some(err.fd, err_lines, emit_err);
        flush();
        if (fds[2].revents) {
            while (::waitid(P_PIDFD, static_cast<id_t>(child->pidfd()), &info, WEXITED) != 0 &&
                   errno == EINTR) {
            }
            child->mark_reaped();
            exited = true;
        }
    }
    // The program has ended: what it wrote is in the pipes now. Anything a process it left
    // behind writes later is not waited for.
    if (out_open) read_some(out.fd, out_lines, emit_out);
    if (err_open) read_some(err.fd, err_lines, emit_err);
    out_lines.finish(emit_out);
    err_lines.finish(emit_err);
    in.reset();

    ProcessEvent done{ProcessEvent::Kind::Terminated, {}, {}, {}};
    if (exited) {
        if (info.si_code == CLD_EXITED) {
            done.code = info.si_status;
        } else {
            done.signal = info.si_status;
        }
    }
    {
        std::lock_guard lock(children().mutex);
        children().handles.erase(child);
    }
    send(std::move(done));
    flush();
}

}  // namespace

EventReceiver::EventReceiver(asio::any_io_executor executor)
    : channel_(std::make_shared<Channel>(executor, 256)) {}

EventReceiver::~EventReceiver() {
    // Unblocks a watcher that is still trying to hand over a line.
    channel_->close();
}

asio::awaitable<std::optional<ProcessEvent>> EventReceiver::recv() {
    while (ready_.empty()) {
        if (finished_) co_return std::nullopt;
        auto [ec, batch] =
            co_await channel_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
        if (ec) {
            // A cancelled wait (a run abandoned by its caller) may be followed by another: the
            // program's end has still to be read. Anything else means nothing more will come.
            if (ec != asio::error::operation_aborted) finished_ = true;
            co_return std::nullopt;
        }
        for (auto& event : batch) ready_.push_back(std::move(event));
    }
    ProcessEvent event = std::move(ready_.front());
    ready_.pop_front();
    if (event.kind == ProcessEvent::Kind::Terminated) {
        finished_ = true;
        ready_.clear();
    }
    co_return event;
}

ChildHandle::~ChildHandle() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

void ChildHandle::kill() {
    std::lock_guard lock(mutex_);
    if (reaped_) return;
    ::kill(-pid_, SIGKILL);  // the whole group: yt-dlp's ffmpeg goes too
    pidfd_send_signal(pidfd_, SIGKILL);
}

void ChildHandle::mark_reaped() {
    std::lock_guard lock(mutex_);
    reaped_ = true;
}

namespace {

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
    Fd in_r, in_w, out_r, out_w, err_r, err_w, report_r, report_w;
    make_pipe(in_r, in_w);
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);
    make_pipe(report_r, report_w);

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
        exec_child(program.c_str(), argv.data(), envp.data(), in_r.fd, out_w.fd, err_w.fd,
                   report_w.fd, inherited.data(), inherited.size(), parent);
    }
    // The child has its own group from its first instruction on, whoever looks first.
    ::setpgid(pid, pid);
    report_w.reset();
    int child_errno = 0;
    ssize_t got;
    while ((got = ::read(report_r.fd, &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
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
    {
        std::lock_guard lock(children().mutex);
        children().handles.insert(child);
    }
    in_r.reset();
    out_w.reset();
    err_w.reset();
    detached_work_started();
    std::thread(
        [](std::size_t max_line_bytes, std::shared_ptr<ChildHandle> watched,
           std::shared_ptr<EventReceiver::Channel> channel, Fd out, Fd err, Fd in) {
            watch(max_line_bytes, std::move(watched), std::move(channel), std::move(out),
                  std::move(err), std::move(in));
            detached_work_finished();
        },
        command.max_line_bytes, child, receiver->channel(), std::move(out_r), std::move(err_r),
        std::move(in_w))
        .detach();
    return {receiver, child};
}

asio::awaitable<ProcessOutput> sidecar_output(const ProcessCommand& command) {
    auto spawned = sidecar_spawn(command, co_await asio::this_coro::executor);
    ProcessOutput output;
    while (auto event = co_await spawned.events->recv()) {
        switch (event->kind) {
            case ProcessEvent::Kind::Stdout:
                output.stdout_text += event->text + "\n";
                break;
            case ProcessEvent::Kind::Stderr:
                output.stderr_text += event->text + "\n";
                break;
            case ProcessEvent::Kind::Error:
                break;
            case ProcessEvent::Kind::Terminated:
                output.code = event->code;
                break;
        }
    }
    co_return output;
}

void kill_all_children() {
    std::set<std::shared_ptr<ChildHandle>> running;
    {
        std::lock_guard lock(children().mutex);
        running = children().handles;
    }
    for (const auto& child : running) child->kill();
}

}  // namespace reelhold
