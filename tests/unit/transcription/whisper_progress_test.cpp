/*
 * Checks that parse_whisper_progress takes a whole percentage from 0 to 100 after the last
 * lowercase "progress" in a line, written as white space, "=", white space, digits and "%". Any
 * other shape, including decimals, a sign, a space before "%", values over 100 or numbers too
 * large to hold, gives nullopt. Leading zeros are accepted.
 */
#include "transcription/whisper_progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelhold {
namespace {

// A short alias so the rows that expect no result stay on one line.
constexpr auto none = std::nullopt;

TEST(ParseWhisperProgress, Lines) {
    const struct {
        std::string line;
        std::optional<double> percent;
    } cases[] = {
        {"whisper_print_progress_callback: progress =  45%", 45},
        {"whisper_print_progress_callback: progress = 100%", 100},
        {"progress=7%", 7},
        {"progress = 0%", 0},
        {"progress = 007%", 7},
        {"progress \t=\u00A0 12%", 12},         // any white space around "="
        {"progress = 10% progress = 20%", 20},  // the last "progress" counts
        {"progress = 10% and then progress", none},
        {"progress = 150%", none},
        {"progress = 101%", none},
        {"progress = 99999999999999999999%", none},
        {"progress = 12.5%", none},
        {"progress = 12 %", none},
        {"progress: 12%", none},
        {"progress = %", none},
        {"progress = 12", none},
        {"progress = -5%", none},
        {"Progress = 5%", none},
        {"whisper_full_with_state: processing", none},
        {"", none},
    };
    for (const auto& c : cases) {
        // Names the failing input line in the output, since EXPECT_EQ alone would show only the
        // two optionals.
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_whisper_progress(c.line), c.percent);
    }
}

}  // namespace
}  // namespace reelhold
