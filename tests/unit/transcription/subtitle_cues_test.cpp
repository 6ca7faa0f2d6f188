/*
 * Tests the cue timestamp parser and the subtitle reader that turns SRT or WebVTT text into
 * transcript segments. The timestamp cases fix which texts give seconds: two or three
 * colon-separated parts in plain decimal form, trimmed of ASCII and Unicode white space, with no
 * part below zero. The file cases trace how timing lines, cue text, markup, entities and white
 * space become segments with a start, an end and one line of text. A last test checks the shape
 * every produced segment keeps.
 */
#include "transcription/subtitle_cues.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace reelhold {
namespace {

// A short name for nullopt, so refused texts read compactly in the case table.
constexpr auto none = std::nullopt;
using Segments = std::vector<TranscriptSegment>;

// Parts combine as hours, minutes and seconds. For example, "1:02:03.5" gives 3600 + 120 + 3.5 =
// 3723.5, and a two-part "02:03" gives 2·60 + 3 = 123. "1.5:00:00" gives 1.5·3600 = 5400, and
// "1e1:0" reads 10 minutes, giving 600.
TEST(ParseCueTimestamp, Forms) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::string text;
        std::optional<double> seconds;
    } cases[] = {
        {"1:02:03.5", 3723.5},
        {"02:03", 123},
        {"00:00:01,500", 1.5},  // SRT's decimal comma
        {"00:01.000", 1},
        {"  00:00:02.25 \t", 2.25},  // white space around the whole text
        {"\u00A000:05\u3000", 5},    // Unicode white space too
        {"0:90:75", 5475},           // no range checks: 90 minutes, 75 seconds
        {"1.5:00:00", 5400},         // fractions in any part
        {"+1:00", 60},
        {"1e1:0", 600},
        {"inf:00", inf},
        {"5", none},        // one part
        {"1:2:3:4", none},  // four parts
        {"", none},
        {":", none},
        {"00:", none},     // an empty part
        {"00 :01", none},  // a space inside the text
        {"0 0:01", none},  //
        {"-1:00", none},   // negative parts, wherever they are
        {"00:-1", none},
        {"-0:00:01", 1},  // minus zero is not below zero
        {"1:-0.5:00", none},
        {"nan:00", none},
        {"0x10:00", none},  // only the decimal form
        {"1,5,0:00", none},
        {"++1:00", none},
        {"+-1:00", none},
        {"a:b", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::optional<double> got = parse_cue_timestamp(c.text);
        // Presence must match first; ASSERT stops the test before an empty optional could be
        // dereferenced below.
        ASSERT_EQ(got.has_value(), c.seconds.has_value());
        if (got) {
            // Compared exactly, so the parser must produce the same double the literal in the
            // table does.
            EXPECT_EQ(*got, *c.seconds);
        }
    }
}

// Cue text lines are joined with single spaces until an empty line. A line right after text, even
// a bare number, therefore joins the cue. Cues whose start or end does not parse are dropped with
// their text, an end before the start is raised to the start, and only the first arrow splits a
// timing line.
TEST(ParseSubtitleCues, Files) {
    const struct {
        const char* what;
        std::string text;
        Segments segments;
    } cases[] = {
        {"empty", "", {}},
        {"no timing line", "1\nHello\n\n", {}},
        {"SRT cue",
         "1\n00:00:01,000 --> 00:00:02,500\nfirst line\nsecond line\n\n",
         {{1.0, 2.5, "first line second line"}}},
        {"whisper-cli's SRT",
         "1\n00:00:00,000 --> 00:00:01,000\n Hello world.\n\n2\n00:00:01,020 --> 00:00:02,000\n "
         "This "
         "is a test.\n\n",
         {{0, 1, "Hello world."}, {1.02, 2, "This is a test."}}},
        {"WebVTT with header, NOTE, STYLE, identifiers and cue settings",
         "WEBVTT\n\nNOTE a comment\nspanning two lines\n\nSTYLE\n::cue { color: red }\n\nintro\n"
         "00:01.000 --> 00:04.000 align:start position:10%\nHello\n\n",
         {{1, 4, "Hello"}}},
        {"BOM and CRLF line ends",
         "\xEF\xBB\xBF\xEF\xBB\xBF"
         "1\r\n00:00:01,000 --> 00:00:02,500\r\nfirst line\r\nsecond line\r\n\r\n",
         {{1.0, 2.5, "first line second line"}}},
        {"text only markup", "00:00:01.000 --> 00:00:02.000\n<i></i>\n\n", {}},
        {"no text line before the empty line", "00:00:01.000 --> 00:00:02.000\n\nafter\n", {}},
        {"two timing lines in a row",
         "00:00:01.000 --> 00:00:02.000\n00:00:03.000 --> 00:00:04.000\nsecond\n",
         {{3, 4, "second"}}},
        {"a sequence number right below the text joins it",
         "00:00:01.000 --> 00:00:02.000\nend of cue\n2\n00:00:03.000 --> 00:00:04.000\nnext\n",
         {{1, 2, "end of cue 2"}, {3, 4, "next"}}},
        {"unreadable start: the cue and its text are skipped",
         "5 --> 00:00:02.000\nlost\n\n00:00:03.000 --> 00:00:04.000\nkept\n",
         {{3, 4, "kept"}}},
        {"unreadable end", "00:00:01.000 --> 1:2:3:4\nlost\n", {}},
        {"nothing after the arrow", "00:00:01.000 -->\nlost\n", {}},
        {"negative part", "00:00:-1.000 --> 00:00:02.000\nlost\n", {}},
        {"end before start becomes the start",
         "00:00:05.000 --> 00:00:02.000\nbackwards\n",
         {{5, 5, "backwards"}}},
        {"split at the first arrow", "00:01 --> 00:02 --> 00:03\ntext\n", {{1, 2, "text"}}},
        {"entities",
         "00:01 --> 00:02\na &lt; b &amp; c\n\n00:03 --> 00:04\n&amp;lt; &nbsp;x&gt;\n",
         {{1, 2, "a < b & c"}, {3, 4, "&lt; x>"}}},
        {"a lone > stays", "00:01 --> 00:02\nx > y\n", {{1, 2, "x > y"}}},
        {"an unclosed < drops the rest of its line only",
         "00:01 --> 00:02\na < b\nnext line\n",
         {{1, 2, "a next line"}}},
        {"escaped tags survive as text",
         "00:01 --> 00:02\n&lt;b&gt;bold&lt;/b&gt;\n",
         {{1, 2, "<b>bold</b>"}}},
        {"tags removed",
         "00:01 --> 00:02\n<v Roger><b>Hi</b> <c.loud>there</c>\n",
         {{1, 2, "Hi there"}}},
        {"white space collapsed",
         "00:01 --> 00:02\n  a \t b\u00A0\u00A0c  \n d\u2003e\n",
         {{1, 2, "a b c d e"}}},
        {"a last cue without a line end", "00:01 --> 00:02\nlast", {{1, 2, "last"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Segments are compared whole, so start, end and text must all match, and so must their
        // order.
        EXPECT_EQ(parse_subtitle_cues(c.text), c.segments);
    }
}

// Every segment keeps the promises the pipeline relies on.
TEST(ParseSubtitleCues, SegmentsAreWellFormed) {
    // The first cue has its end before its start and text padded with a tab and spaces. The second
    // holds only a tag and so must vanish. The third starts with a no-break space.
    const std::string text =
        "00:00:03,000 --> 00:00:01,000\n\t x \n\n00:01 --> 00:02\n<a>\n\n00:05 --> "
        "00:06\n\u00A0y\n";
    for (const TranscriptSegment& s : parse_subtitle_cues(text)) {
        // These checks must hold whatever the input, since later steps rely on them.
        EXPECT_GE(s.end, s.start);
        EXPECT_FALSE(s.text.empty());
        EXPECT_EQ(s.text.find("  "), std::string::npos);
        EXPECT_NE(s.text.front(), ' ');
        EXPECT_NE(s.text.back(), ' ');
    }
}

}  // namespace
}  // namespace reelhold
