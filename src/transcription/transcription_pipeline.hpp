// The work of one transcription job: make sure the model is installed, have ffmpeg write the
// media's sound as a 16 kHz mono WAV file in the cache folder, have whisper-cli write SRT, WebVTT
// and text transcripts into a private folder beside the media file, put them in place once it is
// done, read into segments and a text, and complete the record. The temporary audio goes in
// every outcome from the ffmpeg run on; a failed whisper-cli run leaves no transcript.
//
// Both programs run through run_sidecar, which follows their error output, keeps its last lines
// for the failure text and kills the program's process group when the job is cancelled.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "jobs/cancel_token.hpp"
#include "process/process_runner.hpp"
#include "transcription/pending_transcripts.hpp"
#include "transcription/transcript_segment.hpp"

namespace reelhold {

struct TranscriptionJobContext;

inline constexpr std::size_t kStderrTailLimit = 40;  // lines kept of a program's error output
inline constexpr std::size_t kStderrErrorLines = 5;  // of them, put into a failure's text

// Sees every non-empty, trimmed line of a program's error output, in order.
using LineObserver = std::function<void(const std::string& line)>;

// The last lines of a program's error output.
class StderrTail {
  public:
    // Takes one piece of error output as the runner delivers it: decoded as UTF-8 (invalid
    // sequences replaced), split at every CR and LF, each piece trimmed of white space and
    // dropped when empty. Each line goes first to the observer (when there is one), then to the
    // end of the tail, whose oldest line goes beyond kStderrTailLimit.
    void add(std::string_view piece, const LineObserver& observer);

    // The text of a failed run: its last kStderrErrorLines lines joined with LF, or, with no
    // error output at all, "exit code Some(<code>)", or "exit code None" when a signal ended it.
    std::string failure_text(std::optional<int> exit_code) const;

    const std::deque<std::string>& lines() const { return lines_; }

  private:
    std::deque<std::string> lines_;
};

struct SidecarRun {
    std::optional<std::string> error;  // why the run failed; none when the program exited with 0
    StderrTail tail;
};

inline constexpr char kTranscriptionCancelled[] = "Transcription cancelled";

// Runs the program, its standard output dropped and its error output followed, racing it
// against the job's cancellation. Failures come back as text: the runner's text when it cannot
// be started or follow the program, "the process stopped unexpectedly" when its output ended
// without its end being known, the tail's failure text for any exit code but 0 or a signal,
// and "Transcription cancelled" when the cancellation came first (the program's process group
// is killed on the blocking pool before this returns).
asio::awaitable<SidecarRun> run_sidecar(Runtime& runtime, ProcessCommand command,
                                        CancelHandle cancel, LineObserver observer);

// Runs the job's pipeline and completes its record. Throws AppError, which the job's task turns
// into the job's final state.
asio::awaitable<void> transcribe_job(std::shared_ptr<TranscriptionJobContext> job);

}  // namespace reelhold
