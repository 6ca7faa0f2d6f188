// The reader of the SRT and WebVTT files whisper-cli writes. One tolerant set of rules serves
// both formats: only timing lines (those holding "-->") and the text lines below them count; the
// text loses its markup and four entities; anything else (sequence numbers, the WebVTT header,
// NOTE and STYLE blocks, cue identifiers and settings) is skipped. Reading never fails.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "transcription/transcript_segment.hpp"

namespace reelhold {

// The cues of a whole file, in their order; cues whose times do not read or whose text is empty
// after cleaning are left out.
std::vector<TranscriptSegment> parse_subtitle_cues(std::string_view text);

// "1:02:03.5", "02:03" or "00:00:01,500" as seconds; nothing for another number of parts, a
// part that is not a plain decimal number, or a negative part.
std::optional<double> parse_cue_timestamp(std::string_view text);

}  // namespace reelhold
