#include "process/supervised_run.hpp"

#include <exception>

#include "process/sidecar.hpp"

namespace reelhold {
namespace {

// Runs on the blocking pool. A plain coroutine function on purpose: g++ 12 destroys the
// captures of a coroutine lambda handed to co_spawn twice, which would drop the handle early.
asio::awaitable<void> kill_on_this_thread(Child child) {
    child->kill();
    co_return;
}

asio::awaitable<void> kill_taken_back(Runtime& runtime, ChildKeeper& keeper) {
    Child child = keeper.take_back();
    co_await kill_child_blocking(runtime, std::move(child));
}

// Reads the events of a program that has been killed until the watcher reports its end, so
// nothing of the run is still being delivered once the run has returned.
asio::awaitable<void> drain(EventReceiver& events) {
    for (;;) {
        std::optional<ProcessEvent> event = co_await events.recv();
        if (!event) co_return;
    }
}

}  // namespace

void TailLines::add(std::string line) {
    if (line.size() > max_bytes_) line.erase(0, line.size() - max_bytes_);
    bytes_ += line.size() + 1;
    lines_.push_back(std::move(line));
    while (bytes_ > max_bytes_ + 1 && lines_.size() > 1) {
        bytes_ -= lines_.front().size() + 1;
        lines_.pop_front();
    }
}

std::string TailLines::joined() const {
    std::string text;
    bool first = true;
    for (const auto& line : lines_) {
        if (!first) text.push_back('\n');
        first = false;
        text += line;
    }
    return text;
}

std::string describe_silent_end(std::string_view program, const RunEnd& end) {
    const std::string name(program);
    switch (end.how) {
        case RunEnd::How::Exited:
            return name + " ended with exit code " + std::to_string(end.code.value_or(0)) +
                   " and no message";
        case RunEnd::How::Signalled:
            return name + " was stopped by signal " + std::to_string(end.signal.value_or(0));
        case RunEnd::How::Stopped:
            return name + " was stopped";
        case RunEnd::How::RunnerError:
            return end.error;
        case RunEnd::How::StreamEnded:
            return name + " stopped reporting before it ended";
    }
    return name + " failed";
}

asio::awaitable<void> kill_child_blocking(Runtime& runtime, Child child) {
    if (!child) co_return;
    try {
        auto kill = kill_on_this_thread(std::move(child));
        co_await asio::co_spawn(runtime.blocking(), std::move(kill), asio::use_awaitable);
    } catch (...) {
        // The program may already be gone; either way there is nothing left to do.
    }
}

asio::awaitable<RunEnd> supervised_run(Runtime& runtime, ProcessCommand command,
                                       ChildKeeper& keeper, LineHandlers handlers) {
    RunEnd end;
    SpawnedProcess process;
    try {
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        process = sidecar_spawn(command, std::move(executor));
    } catch (const ProcessError& e) {
        throw sidecar_failure(e);
    }
    if (!keeper.keep(process.child)) {
        co_await kill_child_blocking(runtime, process.child);
        co_await drain(*process.events);
        end.how = RunEnd::How::Stopped;
        co_return end;
    }
    if (keeper.stop_requested()) {
        co_await kill_taken_back(runtime, keeper);
        co_await drain(*process.events);
        end.how = RunEnd::How::Stopped;
        co_return end;
    }

    std::exception_ptr failure;
    bool kill = false;
    try {
        for (;;) {
            std::optional<ProcessEvent> event = co_await process.events->recv();
            if (!event) {
                end.how = RunEnd::How::StreamEnded;
                kill = true;
                break;
            }
            if (event->kind == ProcessEvent::Kind::Stdout) {
                if (handlers.on_stdout) handlers.on_stdout(event->text);
            } else if (event->kind == ProcessEvent::Kind::Stderr) {
                if (handlers.on_stderr) handlers.on_stderr(event->text);
                end.stderr_tail.add(std::move(event->text));
            } else if (event->kind == ProcessEvent::Kind::Error) {
                end.how = RunEnd::How::RunnerError;
                end.error = std::move(event->text);
                kill = true;
                break;
            } else {
                end.how = event->signal ? RunEnd::How::Signalled : RunEnd::How::Exited;
                end.code = event->code;
                end.signal = event->signal;
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
        kill = true;
    }
    if (kill) {
        // A run abandoned through Asio's cancellation (the loser of `a || b`) must still finish
        // its kill: nothing below may be cancelled again.
        co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
        co_await kill_taken_back(runtime, keeper);
        co_await drain(*process.events);
    } else {
        Child ended = keeper.take_back();  // nothing left to kill: it has been reaped
    }
    if (failure) std::rethrow_exception(failure);
    co_return end;
}

asio::awaitable<RunOutput> supervised_output(Runtime& runtime, ProcessCommand command) {
    RunOutput output;
    OwnChildKeeper keeper;
    LineHandlers handlers;
    handlers.on_stdout = [&output](const std::string& line) {
        output.stdout_text += line;
        output.stdout_text.push_back('\n');
    };
    RunEnd end = co_await supervised_run(runtime, std::move(command), keeper, std::move(handlers));
    output.end = std::move(end);
    co_return output;
}

}  // namespace reelhold
