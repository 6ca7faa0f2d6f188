// One timed piece of a transcript: what the cue parser reads out of a subtitle file, what a job
// records and what the page saves with a history item.
#pragma once

#include <string>

namespace reelhold {

struct TranscriptSegment {
    double start = 0;  // seconds
    double end = 0;    // seconds, never less than start
    std::string text;  // not empty, white space collapsed

    bool operator==(const TranscriptSegment&) const = default;
};

}  // namespace reelhold
