// A supervised run of an external program: start it, follow its output line by line, kill its
// process group when the run's stop (a CancelToken) is cancelled, and make sure it is gone by the
// time the run returns or throws. Every capability that runs a program (yt-dlp, ffmpeg,
// whisper-cli) goes through here, so stopping, killing and error output work the same way
// everywhere: a job that must be stoppable hands its CancelToken to the run and cancels it.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "jobs/cancel_token.hpp"
#include "process/process_runner.hpp"

namespace reelhold {

// The last lines of a stream, at most `max_bytes` of them in all (a longer single line keeps
// its end).
class TailLines {
  public:
    explicit TailLines(std::size_t max_bytes) : max_bytes_(max_bytes) {}
    void add(std::string line);
    // The lines joined with line feeds.
    std::string joined() const;
    bool empty() const { return lines_.empty(); }
    const std::deque<std::string>& lines() const { return lines_; }

  private:
    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    std::deque<std::string> lines_;
};

// The error output a failure's text is built from is its last 64 KiB.
inline constexpr std::size_t kErrorTailBytes = std::size_t{64} * 1024;

struct RunEnd {
    enum class How {
        Exited,       // code is set
        Signalled,    // signal is set (also a kill from outside the run)
        RunnerError,  // the output could not be followed; killed; error says why
        StreamEnded,  // the output ended without the program's end being known; killed
        Cancelled,    // the run's stop was cancelled; the program's group has been killed
    };
    How how = How::Exited;
    std::optional<int> code;
    std::optional<int> signal;
    std::string error;
    TailLines stderr_tail{kErrorTailBytes};

    bool succeeded() const { return how == How::Exited && code == 0; }
};

// How the program ended, for a failure that left no error output: "yt-dlp was stopped by
// signal 9", "yt-dlp ended with exit code 1 and no message".
std::string describe_silent_end(std::string_view program, const RunEnd& end);

struct LineHandlers {
    std::function<void(const std::string& line)> on_stdout;
    std::function<void(const std::string& line)> on_stderr;  // also kept in the tail
};

// Runs the command under supervision. A cancel of `stop` (nullptr: nothing stops this run) kills
// the program's process group at once, on the cancelling thread, and the run ends Cancelled once
// the program's end has been read; a stop that came before the start starts nothing. Throws
// AppError (Sidecar) when the program cannot be started, and rethrows whatever a line handler
// throws after killing the program. The handlers run on the calling coroutine's executor, one
// line at a time.
asio::awaitable<RunEnd> supervised_run(Runtime& runtime, ProcessCommand command, CancelHandle stop,
                                       LineHandlers handlers = {});

// A run to the end with its whole standard output, for short programs (versions, metadata).
struct RunOutput {
    RunEnd end;
    std::string stdout_text;  // each line followed by a line feed
};
asio::awaitable<RunOutput> supervised_output(Runtime& runtime, ProcessCommand command);

}  // namespace reelhold
