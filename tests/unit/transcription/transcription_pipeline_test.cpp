// The failure texts told from both programs' error output, and the reading back of the
// transcripts whisper-cli left.
#include "transcription/transcription_pipeline.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

// The error output as the runner hands it over: one line at a time.
TailLines tail_of(const std::vector<std::string>& lines) {
    // The tail holds error lines up to kErrorTailBytes, fed one line at a time as the runner does.
    TailLines tail(kErrorTailBytes);
    for (const auto& line : lines) tail.add(line);
    return tail;
}

TEST(ErrorLine, DecodesAndTrims) {
    const struct {
        const char* what;
        std::string raw;
        std::string line;
    } cases[] = {
        {"white space trimmed", "  x \t", "x"},
        {"Unicode white space too", "\u00A0y\u3000", "y"},
        {"blank", " \t ", ""},
        {"invalid UTF-8 replaced", "bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"progress lines as they are", "whisper_print_progress_callback: progress =  45%",
         "whisper_print_progress_callback: progress =  45%"},
    };
    // error_line trims ASCII and Unicode white space and replaces invalid UTF-8 bytes with the
    // replacement character. Other text, progress lines included, is left as it is.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_line(c.raw), c.line);
    }
}

// The text is the last five non-blank error lines, trimmed and joined by line feeds. With no such
// line it names the exit code as "Some(n)", or "None" when there is no code. For example, "1",
// "2", " 3 ", "", "4", " ", "5", "6", no-break space loses its blanks to become 1 to 6, and the
// last five give "2" to "6".
TEST(RunFailureText, TheLastFiveErrorLinesOrHowTheProgramEnded) {
    std::vector<std::string> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back("line " + std::to_string(i));
    const struct {
        std::vector<std::string> lines;
        std::optional<int> code;
        std::string text;
    } cases[] = {
        {{}, 1, "exit code Some(1)"},
        {{}, 0, "exit code Some(0)"},
        {{}, std::nullopt, "exit code None"},
        {{" ", "", "\t"}, 3, "exit code Some(3)"},
        {{"only line"}, 2, "only line"},
        {{"a", "b", "c"}, std::nullopt, "a\nb\nc"},
        {{"1", "2", "3", "4", "5", "6"}, 1, "2\n3\n4\n5\n6"},
        {{"1", "2", " 3 ", "", "4", " ", "5", "6", "\u00A0"}, 1, "2\n3\n4\n5\n6"},
        {{"caf\xE9"}, 1, "caf\xEF\xBF\xBD"},
        {hundred, 1, "line 96\nline 97\nline 98\nline 99\nline 100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_failure_text(tail_of(c.lines), c.code), c.text);
    }
}

namespace fs = std::filesystem;

// An SRT file with one cue, at 0 to 1 seconds.
const std::string kSrt = "1\n00:00:00,000 --> 00:00:01,000\n Hello world.\n\n";
// A WebVTT file with a different cue, at 2 to 3.5 seconds, so a result shows which file its
// segments came from.
const std::string kVtt = "WEBVTT\n\n00:00:02.000 --> 00:00:03.500\n From the other file.\n\n";
// A file with no timing line, which yields no segments.
const std::string kNoCue = "1\n\nno timing line here\n";

// The files whisper-cli wrote as "talk" into the private folder: extension -> content ("<dir>"
// for a folder, "<link>" for a link to a file holding kVtt). They are read as written and put
// beside the media as talk.srt, talk.vtt and talk.txt.
TEST(PendingTranscripts, ReadsAndPlacesWhatWhisperLeft) {
    const struct {
        // Segments come from the SRT file, or from the WebVTT file when the SRT gives none. The
        // text joins the segments, or else uses the text file's words with white space collapsed.
        // Files that cannot be read as UTF-8 are still placed and recorded. Folders and links are
        // neither read nor recorded.
        const char* what;
        std::map<std::string, std::string> files;
        std::vector<TranscriptSegment> segments;
        std::string text;
        std::string recorded;  // which of s, v, t are recorded
    } cases[] = {
        {"all three",
         {{"srt", kSrt}, {"vtt", kVtt}, {"txt", "other words"}},
         {{0, 1, "Hello world."}},
         "Hello world.",
         "svt"},
        {"an SRT file without cues: the WebVTT file's",
         {{"srt", kNoCue}, {"vtt", kVtt}},
         {{2, 3.5, "From the other file."}},
         "From the other file.",
         "sv"},
        {"an SRT file that is not UTF-8",
         {{"srt", "\xFF" + kSrt}, {"vtt", kVtt}},
         {{2, 3.5, "From the other file."}},
         "From the other file.",
         "sv"},
        {"no segments: the text file's words",
         {{"srt", kNoCue}, {"vtt", "WEBVTT\n"}, {"txt", "  two \n\n\u00A0 words  \n"}},
         {},
         "two words",
         "svt"},
        {"a text file that is not UTF-8", {{"txt", "caf\xE9"}}, {}, "", "t"},
        {"empty files", {{"srt", ""}, {"vtt", ""}, {"txt", ""}}, {}, "", "svt"},
        {"nothing", {}, {}, "", ""},
        {"a folder is not a transcript", {{"srt", "<dir>"}, {"txt", "words"}}, {}, "words", "t"},
        {"nor is a link, which whisper-cli never makes", {{"vtt", "<link>"}}, {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        // Constructing PendingTranscripts makes one hidden working folder in the media folder,
        // which whisper-cli writes into.
        PendingTranscripts pending(dir.path(), "talk");
        fs::path written;
        // The working folder is the only entry at this point, so the loop leaves its path in
        // written.
        for (const auto& entry : fs::directory_iterator(dir.path())) written = entry.path();
        ASSERT_TRUE(written.filename().string().starts_with(".talk.transcript.unfinished-"));
        for (const auto& [extension, content] : c.files) {
            const fs::path path = written / ("talk." + extension);
            if (content == "<dir>") {
                fs::create_directory(path);
            } else if (content == "<link>") {
                // The link target lies outside the working folder and holds a valid WebVTT cue, so
                // only the link itself can keep it from being read.
                std::ofstream(dir.path() / "elsewhere") << kVtt;
                fs::create_symlink(dir.path() / "elsewhere", path);
            } else {
                std::ofstream(path) << content;
            }
        }
        // place reads the working files and puts them beside the media as "talk" plus the
        // extension.
        CollectedTranscript got = pending.place();
        EXPECT_EQ(got.segments, c.segments);
        EXPECT_EQ(got.text, c.text);
        const std::string base = (dir.path() / "talk").string();
        EXPECT_EQ(got.srt_path, c.recorded.find('s') != std::string::npos
                                    ? std::optional(base + ".srt")
                                    : std::nullopt);
        EXPECT_EQ(got.vtt_path, c.recorded.find('v') != std::string::npos
                                    ? std::optional(base + ".vtt")
                                    : std::nullopt);
        EXPECT_EQ(got.txt_path, c.recorded.find('t') != std::string::npos
                                    ? std::optional(base + ".txt")
                                    : std::nullopt);
        for (const auto& path : {got.srt_path, got.vtt_path, got.txt_path}) {
            if (path) {
                // Every recorded path must name a regular file that now exists beside the media.
                EXPECT_TRUE(fs::is_regular_file(*path)) << *path;
            }
        }
    }
}

}  // namespace
}  // namespace reelhold
