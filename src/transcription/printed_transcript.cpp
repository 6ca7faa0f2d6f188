#include "transcription/printed_transcript.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace reelhold {
namespace {

// The "t0 --> t1" of a segment line, "[00:00:01.020 --> 00:00:02.000]  text", and where its text
// starts; none for any other line.
struct SegmentLine {
    std::string_view timing;
    std::string_view text;
};

std::optional<SegmentLine> segment_line(std::string_view line) {
    if (!line.starts_with('[')) return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos || line.substr(close, 3) != "]  ") return std::nullopt;
    const std::string_view timing = line.substr(1, close - 1);
    const std::size_t arrow = timing.find(" --> ");
    if (arrow == std::string_view::npos) return std::nullopt;
    const auto is_time = [](std::string_view time) {
        return !time.empty() && std::ranges::all_of(time, [](char c) {
            return (c >= '0' && c <= '9') || c == ':' || c == '.';
        });
    };
    if (!is_time(timing.substr(0, arrow)) || !is_time(timing.substr(arrow + 5))) {
        return std::nullopt;
    }
    return SegmentLine{timing, line.substr(close + 3)};
}

}  // namespace

void PrintedTranscript::add_line(std::string_view line) {
    if (auto segment = segment_line(line)) {
        ++segments_;
        text_bytes_ += segment->text.size();
        timing_bytes_ += segment->timing.size();
        number_bytes_ += std::to_string(segments_).size();
    } else if (segments_ > 0) {
        // A text that held a line feed goes on in the next line.
        text_bytes_ += 1 + line.size();
    }
}

std::uint64_t PrintedTranscript::file_size(std::string_view extension) const {
    // "text\n" per segment.
    if (extension == "txt") return text_bytes_ + segments_;
    // "WEBVTT\n\n", then "t0 --> t1\ntext\n\n" per segment.
    if (extension == "vtt") return 8 + timing_bytes_ + text_bytes_ + 3 * segments_;
    // "n\nt0 --> t1\ntext\n\n" per segment, the times with a comma where the line has a dot.
    return number_bytes_ + timing_bytes_ + text_bytes_ + 4 * segments_;
}

}  // namespace reelhold
