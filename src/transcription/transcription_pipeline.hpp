// The work of one transcription job: make sure the model is installed, have ffmpeg write the
// media's sound as a 16 kHz mono WAV file in the cache folder, have whisper-cli write SRT, WebVTT
// and text transcripts into a private folder beside the media file, put them in place once it is
// done, read into segments and a text, and complete the record. The temporary audio goes in
// every outcome from the ffmpeg run on; a failed whisper-cli run leaves no transcript.
//
// Both programs run as supervised runs stopped by the job's cancel token; a failure's text is
// told from the error output the run kept.
#pragma once

#include <asio.hpp>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process/supervised_run.hpp"
#include "transcription/pending_transcripts.hpp"
#include "transcription/transcript_segment.hpp"

namespace reelhold {

struct TranscriptionJobContext;

inline constexpr std::size_t kStderrErrorLines = 5;  // error lines put into a failure's text

// A line of a program's error output as the failure texts and the progress reader see it:
// decoded as UTF-8 (invalid sequences replaced) and trimmed of white space.
std::string error_line(const std::string& raw);

// The text of a failed run: the last kStderrErrorLines of its error lines that are not blank,
// joined with LF, or, with none, "exit code Some(<code>)", or "exit code None" when a signal
// ended it.
std::string run_failure_text(const TailLines& stderr_tail, std::optional<int> exit_code);

inline constexpr char kTranscriptionCancelled[] = "Transcription cancelled";

// Runs the job's pipeline and completes its record. Throws AppError, which the job's task turns
// into the job's final state.
asio::awaitable<void> transcribe_job(std::shared_ptr<TranscriptionJobContext> job);

}  // namespace reelhold
