/*
 * Runs one child's watcher on a detached thread. It polls the child's stdout, stderr and pidfd,
 * splits the bytes into lines, and sends them in batches on the receiver's channel. The lines of
 * each poll round leave together before the next wait. After the reaping ends the loop, it does a
 * last drain, hands over the unfinished tails, and sends one Terminated event as its last.
 */
#include "process/child_watch.hpp"

#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/detached_work.hpp"
#include "process/child_registry.hpp"
#include "process/line_splitter.hpp"

namespace reelhold {
namespace {

void watch(std::size_t max_line_bytes, std::shared_ptr<ChildHandle> child,
           std::shared_ptr<EventReceiver::Channel> channel, WatchedPipes pipes) {
    // Events collect here and leave together at flush(), once per poll round.
    std::vector<ProcessEvent> batch;
    auto flush = [&] {
        if (batch.empty()) return;
        try {
            // The quick way while the receiver keeps up; else wait for room (back-pressure).
            if (!channel->try_send(asio::error_code{}, batch)) {
                // Blocks this thread until the channel has room; a closed channel makes get()
                // throw, which lands in the catch below.
                channel->async_send(asio::error_code{}, std::move(batch), asio::use_future).get();
            }
        } catch (...) {
            // The receiver has gone away; keep draining so the child never blocks on a pipe.
        }
        // Emptied in every case, so a failed send never resends its events.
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

    const int out = pipes.out.get(), err = pipes.err.get();
    set_nonblocking(out);
    set_nonblocking(err);
    bool out_open = true, err_open = true, exited = false;
    // One 64 KiB buffer serves both pipes; each read is fed to its splitter before the next read
    // reuses it.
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
            // Nothing more for now; the pipe stays open and is polled again.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
            if (n < 0)
                send({ProcessEvent::Kind::Error,
                      std::string("read: ") + std::strerror(errno),
                      {},
                      {}});
            // End of file, or a read error already reported as an Error event; either way the pipe
            // is no longer polled.
            return false;
        }
    };

    siginfo_t info{};
    while (!exited) {
        // A closed pipe gets descriptor -1, which poll skips; the pidfd is always watched, since
        // only the child's end or a poll failure ends the loop.
        pollfd fds[3] = {{out_open ? out : -1, POLLIN, 0},
                         {err_open ? err : -1, POLLIN, 0},
                         {child->pidfd(), POLLIN, 0}};
        int r = ::poll(fds, 3, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            send({ProcessEvent::Kind::Error, std::string("poll: ") + std::strerror(errno), {}, {}});
            break;
        }
        if (out_open && fds[0].revents) out_open = read_some(out, out_lines, emit_out);
        if (err_open && fds[1].revents) err_open = read_some(err, err_lines, emit_err);
        flush();
        if (fds[2].revents) {
            // The pidfd turns readable once the child has exited; waitid with WEXITED then reaps
            // it and fills info.
            while (::waitid(P_PIDFD, static_cast<id_t>(child->pidfd()), &info, WEXITED) != 0 &&
                   errno == EINTR) {
            }
            // Marked right after the reaping, so a later kill() sends nothing to a process that
            // may reuse the id.
            child->mark_reaped();
            exited = true;
        }
    }
    // The program has ended: what it wrote is in the pipes now. Anything a process it left
    // behind writes later is not waited for.
    if (out_open) read_some(out, out_lines, emit_out);
    if (err_open) read_some(err, err_lines, emit_err);
    // Example: stdout ending in "a\nb" has already handed over "a"; finish hands over "b".
    out_lines.finish(emit_out);
    err_lines.finish(emit_err);
    // Closes our write end of the child's standard input now that the child has ended.
    pipes.in.reset();

    ProcessEvent done{ProcessEvent::Kind::Terminated, {}, {}, {}};
    if (exited) {
        // A normal exit carries its status as the code; otherwise si_status is the signal that
        // ended it. After a poll failure neither is set.
        if (info.si_code == CLD_EXITED) {
            done.code = info.si_status;
        } else {
            done.signal = info.si_status;
        }
    }
    // Forgotten before the Terminated event is sent, so by the time the end reaches the receiver
    // the registry no longer holds the child.
    forget_child(child);
    send(std::move(done));
    flush();
}

}  // namespace

void start_watching(std::size_t max_line_bytes, std::shared_ptr<ChildHandle> child,
                    std::shared_ptr<EventReceiver::Channel> channel, WatchedPipes pipes) {
    // The count is raised before the thread is created and lowered only after watch has returned,
    // so it covers the thread's whole run.
    detached_work_started();
    std::thread(
        [max_line_bytes](std::shared_ptr<ChildHandle> watched,
                         std::shared_ptr<EventReceiver::Channel> events, WatchedPipes own) {
            watch(max_line_bytes, std::move(watched), std::move(events), std::move(own));
            detached_work_finished();
        },
        std::move(child), std::move(channel), std::move(pipes))
        .detach();
}

}  // namespace reelhold
