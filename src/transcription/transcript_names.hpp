// The base name of a job's transcripts beside its media file: "talk" for talk.mp4, or "talk (2)",
// "talk (3)", … when a file of that name is there already. A running job reserves its base for
// as long as it runs, so two jobs on one media file, which both look before either has written,
// never share a base, never overwrite each other's transcripts, and the removal after one of
// them fails touches only its own files.
//
// Thread safety: the reservations are the process-wide output reservations
// (paths/output_reservation.hpp); a base is chosen and reserved in one step under their lock.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "paths/output_reservation.hpp"

namespace reelhold {

// The transcript extensions whisper-cli writes, in the order they are looked at.
inline constexpr std::string_view kTranscriptExtensions[] = {"srt", "vtt", "txt"};

// The first of stem, "stem (2)", "stem (3)", … for which none of the folder's .srt, .vtt and .txt
// files exists (a dangling link counts as existing) and which no running job has reserved.
std::string unique_transcript_base(const std::filesystem::path& folder, std::string_view stem);

// A base chosen as above and reserved until the object goes.
class TranscriptBaseReservation {
  public:
    TranscriptBaseReservation(const std::filesystem::path& folder, std::string_view stem);
    TranscriptBaseReservation(const TranscriptBaseReservation&) = delete;
    TranscriptBaseReservation& operator=(const TranscriptBaseReservation&) = delete;

    const std::string& name() const { return held_.name(); }
    // The folder joined with the base name: whisper-cli's output base.
    const std::filesystem::path& base_path() const { return held_.base_path(); }

  private:
    OutputReservation held_;
};

}  // namespace reelhold
