// Feeds arbitrary bytes to the readers of whisper-cli's output: the cue parser on the whole
// input, and the timestamp and progress readers on each of its lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transcription/subtitle_cues.hpp"
#include "transcription/whisper_progress.hpp"

namespace {

bool has_white_space_run_or_edge(std::string_view text) {
    return text.find("  ") != std::string_view::npos || text.front() == ' ' || text.back() == ' ';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (const reelhold::TranscriptSegment& segment : reelhold::parse_subtitle_cues(input)) {
        if (!(segment.start >= 0) || !(segment.end >= segment.start)) std::abort();
        if (segment.text.empty() || has_white_space_run_or_edge(segment.text)) std::abort();
    }
    while (!input.empty()) {
        std::size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        if (auto seconds = reelhold::parse_cue_timestamp(line); seconds && !(*seconds >= 0)) {
            std::abort();
        }
        if (auto percent = reelhold::parse_whisper_progress(line)) {
            if (*percent < 0 || *percent > 100 || *percent != static_cast<int>(*percent)) {
                std::abort();
            }
        }
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
