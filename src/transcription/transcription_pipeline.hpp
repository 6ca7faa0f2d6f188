// The work of one transcription job: make sure the model is installed, have ffmpeg write the
// media's sound as a 16 kHz mono WAV file in the cache folder, have whisper-cli write SRT, WebVTT
// and text transcripts beside the media file, read them back into segments and a text, and
// complete the record. The temporary audio goes in every outcome from the ffmpeg run on; the
// transcripts of a failed whisper-cli run go too.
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

// What whisper-cli left at an output base ("<folder>/<base name>").
struct CollectedTranscript {
    // "<base>.srt", "<base>.vtt", "<base>.txt" as text, each when it is a regular file (links
    // followed).
    std::optional<std::string> srt_path, vtt_path, txt_path;
    // The SRT file's cues, else the WebVTT file's (a file that is not UTF-8 counts as none).
    std::vector<TranscriptSegment> segments;
    // The segments' texts joined with a space; without segments, the words of the text file
    // joined with a space; empty when there is none.
    std::string text;
};
CollectedTranscript collect_transcript(const std::filesystem::path& base);

// Runs the job's pipeline and completes its record. Throws AppError, which the job's task turns
// into the job's final state.
asio::awaitable<void> transcribe_job(std::shared_ptr<TranscriptionJobContext> job);

}  // namespace reelhold
