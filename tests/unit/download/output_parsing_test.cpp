/*
 * Tests the readers for yt-dlp's console output. parse_progress_line turns "[download] N% of SIZE"
 * lines and "download:{...}" JSON lines into a ProgressInfo, using parse_size for sizes and
 * format_speed and format_eta for the JSON form's raw numbers. parse_destination_line picks an
 * output path from the lines that announce a file. Most tests are tables of input and expected
 * result, traced one case at a time. The last test replays the captured stdout and stderr of real
 * runs through both readers, the way a caller would.
 */
#include <gtest/gtest.h>

#include <limits>

#include "captured_output.hpp"
#include "download/destination_line.hpp"
#include "download/progress_parser.hpp"

namespace reelhold {
namespace {

constexpr auto none = std::nullopt;
using Progress = std::optional<ProgressInfo>;

// Arguments follow the ProgressInfo field order: percent, speed, eta, downloaded, total. The
// "[download]" text forms never fill downloaded, because that text carries no such figure.
ProgressInfo progress(std::optional<double> percent, std::optional<std::string> speed,
                      std::optional<std::string> eta, std::optional<std::uint64_t> downloaded,
                      std::optional<std::uint64_t> total) {
    return ProgressInfo{percent, std::move(speed), std::move(eta), downloaded, total};
}

// An expected nullopt means the line is not a progress line at all. That differs from a
// ProgressInfo whose fields are all empty, which "download:{}" gives.
struct ProgressCase {
    std::string line;
    Progress expected;
};

// Sizes are converted from IEC units and the fraction is dropped. "~ 395.57KiB" is 395.57 × 1024 =
// 405063.68, giving 405063, and "~10.00MiB" is 10 × 1048576 = 10485760. Speed and ETA text are
// kept as printed. A total in an unknown unit, such as "12.5MB", leaves only total empty.
TEST(ParseProgressLine, DownloadForms) {
    const std::vector<ProgressCase> cases = {
        {"[download]  45.3% of ~10.00MiB at  1.23MiB/s ETA 00:07",
         progress(45.3, "1.23MiB/s", "00:07", none, 10485760)},
        {"[download]  12.0% of 1.00GiB at 512.00KiB/s ETA 29:50",
         progress(12.0, "512.00KiB/s", "29:50", none, 1073741824)},
        {"[download] 100% of 10.00MiB in 00:00:05 at 2.00MiB/s",
         progress(100, none, none, none, 10485760)},
        // Fragment downloads print their estimate with spaces after the tilde.
        {"[download]  35.6% of ~ 395.57KiB at  210.46KiB/s ETA 00:00 (frag 2/4)",
         progress(35.6, "210.46KiB/s", "00:00", none, 405063)},
        {"[download]  25.0% of ~   3.26KiB at      0.00B/s ETA Unknown (frag 0/4)",
         progress(25.0, "0.00B/s", "Unknown", none, 3338)},
        {"[download] 100% of ~   2.20MiB", progress(100, none, none, none, 2306867)},
        // A speed that is a word only fits the short form; a remaining time that is a word
        // still fits the full one.
        {"[download]   0.1% of    1.34MiB at  Unknown B/s ETA Unknown",
         progress(0.1, none, none, none, 1405091)},
        {"[download]  50.0% of 2.00MiB at 1.00MiB/s ETA Unknown",
         progress(50, "1.00MiB/s", "Unknown", none, 2097152)},
        // Found anywhere in the line, not only at its start.
        {"prefix [download] 5% of 10B", progress(5, none, none, none, 10)},
        // A percent that does not read as a number, and a total in units we do not know.
        {"[download] 1.2.3% of 10.00MiB", progress(none, none, none, none, 10485760)},
        {"[download] .% of 10.00MiB", progress(none, none, none, none, 10485760)},
        {"[download] 5% of 12.5MB at 1.00MiB/s ETA 00:01",
         progress(5, "1.00MiB/s", "00:01", none, none)},
        {"[download] Destination: /tmp/a.mp4", none},
        {"[download] 100% of", none},
        {"[info] 5% of 10MiB", none},
        {"", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_progress_line(c.line), c.expected);
    }
}

// Here speed comes in bytes per second and eta in seconds, and both are rendered: 1500000 gives
// "1.4MiB/s" and 65 gives "01:05". Sizes must be non-negative integers that fit in 64 bits, so
// 1024.0, 1e3, -1 and 2^64 are dropped while 2^64−1 is kept. Fields of the wrong type are ignored,
// and a duplicate key rejects the line. The JSON must follow "download:" with no space, and
// invalid JSON falls back to the text forms.
TEST(ParseProgressLine, JsonForm) {
    const std::vector<ProgressCase> cases = {
        {R"(download:{"percent":5,"speed":1500000,"eta":65,"downloaded":1024,"total":2048})",
         progress(5, "1.4MiB/s", "01:05", 1024, 2048)},
        {R"(download:{"percent":5,"downloaded":1024.0,"total":1e3})",
         progress(5, none, none, none, none)},
        {R"(download:{"percent":-2.5,"downloaded":-1,"total":18446744073709551616})",
         progress(-2.5, none, none, none, none)},
        {R"(download:{"total":18446744073709551615})",
         progress(none, none, none, none, std::numeric_limits<std::uint64_t>::max())},
        {R"(download:{"percent":"5","speed":null,"eta":[1],"extra":true})",
         progress(none, none, none, none, none)},
        {"download:{}", progress(none, none, none, none, none)},
        {R"(noise download:{"percent":7} tail)", progress(7, none, none, none, none)},
        // Not valid JSON: the "[download]" forms read the line instead.
        {R"([download]  5.0% of 2.00KiB download:{"percent":}99})",
         progress(5, none, none, none, 2048)},
        {R"(download:{"percent":1,"percent":2})", none},
        {"download:{not json}", none},
        {"download: {\"percent\":1}", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parse_progress_line(c.line), c.expected);
    }
}

// The number and unit must touch, and only B, KiB, MiB and GiB are known. With a unit the value is
// clamped: "-1KiB" and "nanMiB" give 0, and "infGiB" gives the maximum. A plain "B" count must be
// a non-negative integer within 64 bits.
TEST(ParseSize, IecUnitsAndPlainBytes) {
    const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
        {"10.00MiB", 10485760},
        {"1.5KiB", 1536},
        {"2GiB", 2147483648},
        {" 512B ", 512},
        {"+7B", 7},
        {"+1.5KiB", 1536},
        {"1e1KiB", 10240},
        {"-1KiB", 0},
        {"nanMiB", 0},
        {"infGiB", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551615B", std::numeric_limits<std::uint64_t>::max()},
        {"18446744073709551616B", none},
        {"B", none},
        {"MiB", none},
        {"-5B", none},
        {"12MB", none},
        {"1.5 MiB", none},
        {"1.5TiB", none},
        {"5", none},
        {"", none},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_size(text), expected);
    }
}

// Below 1000 the result is whole bytes. From 1000 it is KiB and from 1000000 it is MiB, each with
// one decimal. For example, 999999 / 1024 = 976.56 gives "976.6KiB/s". Nothing is larger than MiB,
// so 1e300 / 1048576 has 294 integer digits, plus ".0" and "MiB/s" that makes 301 characters.
TEST(FormatSpeedAndEta, DisplayTexts) {
    const std::vector<std::pair<double, std::string>> speeds = {
        {0, "0B/s"},           {999, "999B/s"},
        {1000, "1.0KiB/s"},    {999999, "976.6KiB/s"},
        {1000000, "1.0MiB/s"}, {1500000, "1.4MiB/s"},
        {-5, "-5B/s"},         {1e30, "953674316406250018963456.0MiB/s"},
    };
    for (const auto& [v, text] : speeds) EXPECT_EQ(format_speed(v), text) << v;
    // No fixed-size buffer cuts a huge figure short.
    EXPECT_EQ(format_speed(1e300).size(), 296u + 5u);

    // Seconds are truncated (59.9 gives "00:59") and negatives give "00:00". An hours field
    // appears from 3600 and may grow past two digits.
    const std::vector<std::pair<double, std::string>> etas = {
        {0, "00:00"},       {59.9, "00:59"},       {65, "01:05"}, {3599, "59:59"},
        {3600, "01:00:00"}, {360000, "100:00:00"}, {-3, "00:00"}, {1e30, "5124095576030431:00:15"},
    };
    for (const auto& [v, text] : etas) EXPECT_EQ(format_eta(v), text) << v;
}

// The bracketed tag must open the line with exact case. Merger quotes are stripped even when
// doubled, but ExtractAudio keeps them. Text after "Destination: " is taken whole, even "has
// already been downloaded". MoveFiles needs a quoted, non-empty target, and Fixup lines give the
// text between the last two quote marks.
TEST(ParseDestinationLine, EveryKindOfLine) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"[download] Destination: /d/a b.mp4", "/d/a b.mp4"},
        {"[download] Destination: /d/x has already been downloaded",
         "/d/x has already been downloaded"},
        {"[Merger] Merging formats into \"/d/a.mp4\"", "/d/a.mp4"},
        {"[Merger] Merging formats into \"\"/d/a.mp4\"\" ", "/d/a.mp4"},
        {"[VideoConvertor] Converting video from mkv to mp4; Destination: /d/a.mp4", "/d/a.mp4"},
        {"[VideoConvertor] Converting video from mkv to mp4", none},
        {"[VideoConvertor] Not converting media file \"/d/a.mp4\"; already is in target format mp4",
         none},
        {"[ExtractAudio] Destination: \"/d/a.mp3\"", "\"/d/a.mp3\""},
        {"[download] /d/a.mp4 has already been downloaded", "/d/a.mp4"},
        {"[download]  has already been downloaded", ""},
        {"[download] has already been downloaded", none},
        {"[download]  45.3% of ~10.00MiB at  1.23MiB/s ETA 00:07", none},
        {"[MoveFiles] Moving file \"/t/a.mp4\" to \"/d/a.mp4\"", "/d/a.mp4"},
        {"[MoveFiles] Moving file \"/t/a.mp4\" to \"\"", none},
        {"[MoveFiles] Moving file /t/a.mp4 to /d/a.mp4", none},
        {"[FixupM3u8] Fixing MPEG-TS in MP4 container of \"/d/a.mp4\"", "/d/a.mp4"},
        {"[FixupM3u8] Fixing of \"/x\" of \"/d/of \"b.mp4\"", "b.mp4"},
        {"[FixupM3u8] Fixing of \"\"", none},
        {"[FixupM3u8] nothing to see", none},
        {"[merger] Merging formats into \"/d/a.mp4\"", none},
        {" [download] Destination: /d/a.mp4", none},
    };
    for (const auto& [line, expected] : cases) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parse_destination_line(line), expected);
    }
}

// One captured run. Its name picks the files "<name>.stdout" and "<name>.stderr".
struct Capture {
    std::string name;
    std::optional<std::string> destination;   // the last one found
    std::optional<std::uint64_t> last_total;  // of the last progress line
    std::size_t fragment_lines;               // progress lines with an estimated "~" size
};

TEST(CapturedOutput, EveryProgressLineAndTheFinalFileAreRead) {
    const std::string out = "/tmp/reelhold-capture/out/";
    const std::vector<Capture> cases = {
        {"plain", out + "plain.mp4", 1405091, 0},
        {"already_downloaded", out + "plain.mp4", 1405091, 0},
        {"audio_mp3", out + "plain.mp3", 1405091, 0},
        {"dash_merge", out + "manifest.mp4", 97945, 60},
        {"hls", out + "index.mp4", 818923, 29},
        {"recode_1440p", out + "manifest.mp4", 44154, 34},
        {"not_found", none, none, 0},
        {"connection_refused", none, none, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> destination;
        std::optional<ProgressInfo> last;
        std::size_t fragments = 0;
        for (const auto& stream : {".stdout", ".stderr"}) {
            for (const auto& line : testing::captured_lines(c.name + stream)) {
                if (auto path = parse_destination_line(line)) destination = path;
                // Destinations are looked for in both streams, progress lines only in stdout.
                if (std::string(stream) != ".stdout") continue;
                auto info = parse_progress_line(line);
                // Every progress line yt-dlp prints must be read, with its percent and size.
                bool is_progress =
                    line.rfind("[download] ", 0) == 0 && line.find("% of") != line.npos;
                // Checked both ways: every line that looks like progress must parse, and no other
                // line may.
                EXPECT_EQ(info.has_value(), is_progress) << line;
                if (!info) continue;
                EXPECT_TRUE(info->percent && info->total) << line;
                // Counts the lines whose size is an estimate, which fragment downloads print.
                if (line.find("% of ~") != line.npos) ++fragments;
                last = info;
            }
        }
        EXPECT_EQ(destination, c.destination);
        // Only the last progress line's total is compared, and it stays empty when no progress was
        // printed.
        EXPECT_EQ(last ? last->total : std::nullopt, c.last_total);
        EXPECT_EQ(fragments, c.fragment_lines);
    }
}

}  // namespace
}  // namespace reelhold
