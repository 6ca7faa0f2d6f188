// Starts external programs: argument lists (never a shell), the inherited environment plus our
// own pairs, each child in a process group of its own so that a kill also ends what it started,
// and each killed by the system when the thread that started it dies (on Linux), so no program
// outlives the application. A started program is watched (child_watch.hpp), its lines and end
// arriving as events (process_events.hpp), and registered until reaped (child_registry.hpp).
// Runs that follow a program to its end go through supervised_run.hpp.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "process/child_handle.hpp"
#include "process/child_registry.hpp"
#include "process/line_splitter.hpp"
#include "process/process_error.hpp"
#include "process/process_events.hpp"
#include "process/sidecar_env.hpp"

namespace reelhold {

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

struct SpawnedProcess {
    std::shared_ptr<EventReceiver> events;
    std::shared_ptr<ChildHandle> child;
};

// Starts the program; events arrive on `executor`. Throws ProcessError.
SpawnedProcess sidecar_spawn(const ProcessCommand& command, asio::any_io_executor executor);

}  // namespace reelhold
