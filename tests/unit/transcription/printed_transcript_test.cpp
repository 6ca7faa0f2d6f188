// The sizes of whisper-cli's transcript files from what it printed on standard output: exact for
// files it wrote whole (captured from the real whisper-cli with the generated speech model), and
// for a text that went on over a line feed.
#include "transcription/printed_transcript.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/fixture_path.hpp"

namespace reelhold {
namespace {

std::filesystem::path fixture(const std::string& name) {
    // Resolves a name inside the shared fixture folder "whisper".
    return testing::fixture_path("whisper", name);
}

// Feeds the output one line at a time, as std::getline gives it. Line feeds are stripped, and a
// last line without a line feed is still passed on.
PrintedTranscript printed_from(const std::string& output) {
    PrintedTranscript printed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) printed.add_line(line);
    return printed;
}

TEST(PrintedTranscript, GivesTheSizesOfTheFilesWhisperWrote) {
    // Binary mode keeps any carriage returns in the captured output as they were printed.
    std::ifstream in(fixture("speech.stdout"), std::ios::binary);
    ASSERT_TRUE(in);
    std::ostringstream output;
    output << in.rdbuf();
    const PrintedTranscript printed = printed_from(output.str());
    // Each predicted size must equal the size of the file whisper-cli really wrote, byte for byte.
    for (const char* extension : {"srt", "vtt", "txt"}) {
        EXPECT_EQ(printed.file_size(extension),
                  std::filesystem::file_size(fixture(std::string("speech.") + extension)))
            << extension;
    }
}

// Only sizes are compared; the expected file contents spell out where each byte comes from. For
// example, output with no segment gives an 8-byte WebVTT file ("WEBVTT" plus two line feeds) and
// empty SRT and text files.
TEST(PrintedTranscript, CountsWhatSegmentLinesHold) {
    const struct {
        const char* what;
        std::string output;
        std::string srt, vtt, txt;  // the files whisper-cli writes from it
    } cases[] = {
        {"nothing said", "\n", "", "WEBVTT\n\n", ""},
        {"lines before the first segment are no text",
         "\nwhisper says hello\n[00:00:00.000 --> 00:00:01.000]   Hi.\n",
         "1\n00:00:00,000 --> 00:00:01,000\n Hi.\n\n",
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n Hi.\n\n", " Hi.\n"},
        {"a text with a line feed goes on in the next line",
         "[00:00:00.000 --> 00:00:01.000]   one\ntwo\n",
         "1\n00:00:00,000 --> 00:00:01,000\n one\ntwo\n\n",
         "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n one\ntwo\n\n", " one\ntwo\n"},
        {"ten segments and more, past 100 hours, and a text with brackets",
         [] {
             std::string out;
             // Ten segments push the eleventh SRT counter to two digits. The last segment's hour
             // field reaches three digits, and its bracketed text must be counted as text, not
             // taken for a timestamp.
             for (int i = 0; i < 10; ++i) out += "[00:00:00.000 --> 00:00:01.000]   a\n";
             return out + "[100:00:00.000 --> 100:00:01.000]   [music]\n";
         }(),
         [] {
             std::string srt;
             for (int i = 1; i <= 10; ++i) {
                 // SRT numbers cues from 1 and writes a comma before the milliseconds, unlike the
                 // dot in the printed line.
                 srt += std::to_string(i) + "\n00:00:00,000 --> 00:00:01,000\n a\n\n";
             }
             return srt + "11\n100:00:00,000 --> 100:00:01,000\n [music]\n\n";
         }(),
         [] {
             std::string vtt = "WEBVTT\n\n";
             // WebVTT has no counter but keeps the printed dot form of the timestamps.
             for (int i = 0; i < 10; ++i) vtt += "00:00:00.000 --> 00:00:01.000\n a\n\n";
             return vtt + "100:00:00.000 --> 100:00:01.000\n [music]\n\n";
         }(),
         [] {
             std::string txt;
             // The text file keeps each segment's text with its leading space, one line per
             // segment.
             for (int i = 0; i < 10; ++i) txt += " a\n";
             return txt + " [music]\n";
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PrintedTranscript printed = printed_from(c.output);
        EXPECT_EQ(printed.file_size("srt"), c.srt.size());
        EXPECT_EQ(printed.file_size("vtt"), c.vtt.size());
        EXPECT_EQ(printed.file_size("txt"), c.txt.size());
    }
}

}  // namespace
}  // namespace reelhold
