#include "process/supervised_run.hpp"

#include <atomic>
#include <exception>

#include "process/sidecar.hpp"

namespace reelhold {
namespace {

using Child = std::shared_ptr<ChildHandle>;

// Runs on the blocking pool. A plain coroutine function on purpose: g++ 12 destroys the
// captures of a coroutine lambda handed to co_spawn twice, which would drop the handle early.
asio::awaitable<void> kill_on_this_thread(Child child) {
    child->kill();
    co_return;
}

// Reads the events of a program that has been killed until the watcher reports its end, so
// nothing of the run is still being delivered once the run has returned.
asio::awaitable<void> drain(EventReceiver& events) {
    for (;;) {
        std::optional<ProcessEvent> event = co_await events.recv();
        if (!event) co_return;
    }
}

// Starts the program; its events arrive on the calling coroutine's executor.
asio::awaitable<SpawnedProcess> start(const ProcessCommand& command) {
    try {
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        co_return sidecar_spawn(command, std::move(executor));
    } catch (const ProcessError& e) {
        throw sidecar_failure(e);
    }
}

// Follows the program's events to its end, recording it in `end`. Answers true when the
// program's end could not be read, so it must still be killed.
asio::awaitable<bool> follow(EventReceiver& events, const LineHandlers& handlers, RunEnd& end) {
    for (;;) {
        std::optional<ProcessEvent> event = co_await events.recv();
        if (!event) {
            end.how = RunEnd::How::StreamEnded;
            co_return true;
        }
        if (event->kind == ProcessEvent::Kind::Stdout) {
            if (handlers.on_stdout) handlers.on_stdout(event->text);
        } else if (event->kind == ProcessEvent::Kind::Stderr) {
            if (handlers.on_stderr) handlers.on_stderr(event->text);
            end.stderr_tail.add(std::move(event->text));
        } else if (event->kind == ProcessEvent::Kind::Error) {
            end.how = RunEnd::How::RunnerError;
            end.error = std::move(event->text);
            co_return true;
        } else {
            end.how = event->signal ? RunEnd::How::Signalled : RunEnd::How::Exited;
            end.code = event->code;
            end.signal = event->signal;
            co_return false;
        }
    }
}

// Kills the program's group on the runtime's blocking pool and waits for the kill; a failed
// kill is ignored.
asio::awaitable<void> kill_child_blocking(Runtime& runtime, Child child) {
    if (!child) co_return;
    try {
        auto kill = kill_on_this_thread(std::move(child));
        co_await asio::co_spawn(runtime.blocking(), std::move(kill), asio::use_awaitable);
    } catch (...) {
        // The program may already be gone; either way there is nothing left to do.
    }
}

// Ends a program whose end was not read, and reads on until the watcher reports it. A run
// abandoned through Asio's cancellation (the loser of `a || b`) must still finish its kill:
// nothing here may be cancelled again.
asio::awaitable<void> kill_and_drain(Runtime& runtime, Child child, EventReceiver& events) {
    co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
    co_await kill_child_blocking(runtime, std::move(child));
    co_await drain(events);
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
        case RunEnd::How::Cancelled:
            return name + " was stopped";
        case RunEnd::How::RunnerError:
            return end.error;
        case RunEnd::How::StreamEnded:
            return name + " stopped reporting before it ended";
    }
    return name + " failed";
}

asio::awaitable<RunEnd> supervised_run(Runtime& runtime, ProcessCommand command, CancelHandle stop,
                                       LineHandlers handlers) {
    RunEnd end;
    if (stop && stop->is_cancelled()) {
        end.how = RunEnd::How::Cancelled;
        co_return end;
    }
    SpawnedProcess process = co_await start(command);
    // The kill happens on the cancelling thread, so whoever cancels knows the program has been
    // told to end; the run reads on to the end the watcher reports.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    std::optional<CancelToken::Registration> registration;
    if (stop) {
        registration.emplace(stop->on_cancel([child = process.child, stopped] {
            stopped->store(true);
            child->kill();
        }));
    }
    std::exception_ptr failure;
    bool kill = false;
    try {
        kill = co_await follow(*process.events, handlers, end);
    } catch (...) {
        failure = std::current_exception();
        kill = true;
    }
    registration.reset();
    if (kill) {
        Child child = process.child;
        co_await kill_and_drain(runtime, std::move(child), *process.events);
    }
    if (failure) std::rethrow_exception(failure);
    if (stopped->load()) end.how = RunEnd::How::Cancelled;
    co_return end;
}

asio::awaitable<RunOutput> supervised_output(Runtime& runtime, ProcessCommand command) {
    RunOutput output;
    LineHandlers handlers;
    handlers.on_stdout = [&output](const std::string& line) {
        output.stdout_text += line;
        output.stdout_text.push_back('\n');
    };
    RunEnd end = co_await supervised_run(runtime, std::move(command), nullptr, std::move(handlers));
    output.end = std::move(end);
    co_return output;
}

}  // namespace reelhold
