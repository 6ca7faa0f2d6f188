// What whisper-cli printed of its transcript on standard output, one "[t0 --> t1]  text" line
// per segment, as the sizes of the files it writes from the same segments at its end. It reports
// no failed write and exits with 0 after one, so a file of another size was cut short (a full
// disk) and must not be taken for a transcript.
//
// Thread safety: one object belongs to one job's pipeline.
#pragma once

#include <cstdint>
#include <string_view>

namespace reelhold {

class PrintedTranscript {
  public:
    // One line of whisper-cli's standard output, without its line feed.
    void add_line(std::string_view line);

    // The size in bytes of the whole transcript file of that kind ("srt", "vtt" or "txt").
    std::uint64_t file_size(std::string_view extension) const;

  private:
    std::uint64_t segments_ = 0;
    std::uint64_t text_bytes_ = 0;    // the segments' texts
    std::uint64_t timing_bytes_ = 0;  // their "t0 --> t1" texts
    std::uint64_t number_bytes_ = 0;  // their numbers 1, 2, … in decimal, as SRT counts them
};

}  // namespace reelhold
