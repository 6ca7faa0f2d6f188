// whisper-cli's three transcripts, written into a private folder beside the media file (see
// PendingOutput) and moved into place under a free base name only once whisper-cli has ended
// well. A failed, cancelled or killed run leaves no transcript under a final name, and a folder
// too full to take them is told as such instead of as a file without speech.
//
// Thread safety: one object belongs to one job's pipeline.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paths/pending_output.hpp"
#include "transcription/printed_transcript.hpp"
#include "transcription/transcript_segment.hpp"

namespace reelhold {

// What a run of whisper-cli left: the final paths of its transcripts, and what they hold.
struct CollectedTranscript {
    // "<base>.srt", "<base>.vtt", "<base>.txt" as text, each when it was written.
    std::optional<std::string> srt_path, vtt_path, txt_path;
    // The SRT file's cues, else the WebVTT file's (a file that is not UTF-8 counts as none).
    std::vector<TranscriptSegment> segments;
    // The segments' texts joined with a space; without segments, the words of the text file
    // joined with a space; empty when there is none.
    std::string text;
};

// The segments and text of transcripts already read (none: no such file, or not UTF-8).
CollectedTranscript transcript_from_texts(const std::optional<std::string>& srt,
                                          const std::optional<std::string>& vtt,
                                          const std::optional<std::string>& txt);

// The texts of whisper-cli's "error: …" lines, for a failure it explained itself.
std::string whisper_error_text(const std::vector<std::string>& lines);

class PendingTranscripts {
  public:
    // Makes the private folder beside the media file. Throws AppError (Transcription) with the
    // system's text, "Couldn't save the transcript: No space left on device" for a full disk.
    PendingTranscripts(const std::filesystem::path& folder, std::string stem);

    // Hands the private folder to whisper-cli and answers its output base ("-of").
    std::string output_base(ProcessCommand& command) const;

    // Whether whisper-cli wrote any of the three files.
    bool wrote_any() const;

    // After whisper-cli ended well: each of the three files holds at least what whisper-cli
    // printed of it. Otherwise fails with AppError (Transcription) "Couldn't save the
    // transcript: No space left on device" on a disk with no room left, else "Couldn't save the
    // transcript: <name> was cut short".
    void check_whole(const PrintedTranscript& printed) const;

    // After whisper-cli ended well: reads what it wrote, moves the files into place under the
    // first free base ("<stem>", "<stem> (2)", …) and answers them. An empty or missing file on a
    // disk with no room left fails with AppError (Transcription) "Couldn't save the transcript:
    // No space left on device", and nothing is placed.
    CollectedTranscript place();

  private:
    std::filesystem::path folder_;
    std::string stem_;
    std::unique_ptr<PendingOutput> pending_;
};

}  // namespace reelhold
