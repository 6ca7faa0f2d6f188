// Runs external programs: argument lists (never a shell), the inherited environment plus our
// own pairs, each child in a process group of its own so that a kill also ends what it started,
// and each killed by the system when the thread that started it dies (on Linux), so no program
// outlives the application. Output is handed over either line by line as it comes, or whole
// when the program has ended.
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "process/sidecar_env.hpp"

namespace reelhold {

// A program could not be started (or found); what() is the runner's text.
class ProcessError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The longest line handed over; the rest of a longer line is dropped and the line ends with
// kLineCutMark.
inline constexpr std::size_t kMaxLineBytes = 1 << 20;
inline constexpr std::string_view kLineCutMark = "\u2026";

struct ProcessCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    EnvPairs env;
    // The longest line handed over; longer lines are cut (see kMaxLineBytes). A program that
    // prints one JSON document on one line needs more.
    std::size_t max_line_bytes = kMaxLineBytes;
    // Descriptors the program gets as 3, 4, … in this order; the caller keeps them open until
    // the run has ended.
    std::vector<int> inherited{};

    ProcessCommand& arg(std::string value) {
        args.push_back(std::move(value));
        return *this;
    }
    // Hands `fd` to the program and answers the name under which the program opens it. A file
    // handed this way is the one the caller opened, whatever its name has come to mean since.
    std::string pass_descriptor(int fd) {
        inherited.push_back(fd);
        return "/proc/self/fd/" + std::to_string(2 + inherited.size());
    }
    ProcessCommand& envs(const EnvPairs& pairs) {
        env.insert(env.end(), pairs.begin(), pairs.end());
        return *this;
    }
};

struct ProcessEvent {
    enum class Kind { Stdout, Stderr, Error, Terminated };
    Kind kind;
    std::string text;           // a line (without its line end) or an error text
    std::optional<int> code;    // Terminated: the exit code, absent after a signal
    std::optional<int> signal;  // Terminated: the signal that ended the program
};

class EventReceiver {
  public:
    // Events travel in batches (all the lines of one read), which keeps busy output cheap.
    using Channel =
        asio::experimental::concurrent_channel<void(asio::error_code, std::vector<ProcessEvent>)>;
    explicit EventReceiver(asio::any_io_executor executor);
    ~EventReceiver();

    // The next event, or nothing once the terminated event has been received.
    asio::awaitable<std::optional<ProcessEvent>> recv();

    std::shared_ptr<Channel> channel() const { return channel_; }

  private:
    std::shared_ptr<Channel> channel_;
    std::deque<ProcessEvent> ready_;
    bool finished_ = false;
};

class ChildHandle {
  public:
    ChildHandle(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
    ~ChildHandle();
    int pid() const { return pid_; }
    // Ends the program and its process group at once with signal 9. Harmless after its end.
    void kill();

    // Used by the watcher: reaps the child and keeps kill() away from a reused process id.
    void mark_reaped();
    int pidfd() const { return pidfd_; }

  private:
    std::mutex mutex_;
    int pid_;
    int pidfd_;
    bool reaped_ = false;
};

struct SpawnedProcess {
    std::shared_ptr<EventReceiver> events;
    std::shared_ptr<ChildHandle> child;
};

// Starts the program; events arrive on `executor`. Throws ProcessError.
SpawnedProcess sidecar_spawn(const ProcessCommand& command, asio::any_io_executor executor);

struct ProcessOutput {
    std::optional<int> code;  // absent when a signal ended the program
    std::string stdout_text;  // each line followed by a line feed
    std::string stderr_text;
};

// Runs the program to its end without blocking a runtime thread. Throws ProcessError.
asio::awaitable<ProcessOutput> sidecar_output(const ProcessCommand& command);

// Kills every program still running; used when a runner process exits.
void kill_all_children();

}  // namespace reelhold
