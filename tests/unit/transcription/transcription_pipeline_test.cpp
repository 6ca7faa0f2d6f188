// The error-output tail that both programs' failures are told from, and the reading back of the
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

std::vector<std::string> lines_of(const StderrTail& tail) {
    return {tail.lines().begin(), tail.lines().end()};
}

TEST(StderrTail, SplitsTrimsAndSkipsEmptyPieces) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR, CR, LF", {"a\r\rb\n"}, {"a", "b"}},
        {"CRLF", {"one\r\ntwo"}, {"one", "two"}},
        {"each piece on its own", {"a", "b"}, {"a", "b"}},
        {"white space trimmed", {"  x \t", "\u00A0y\u3000"}, {"x", "y"}},
        {"blank pieces dropped", {"", " ", "\r\n", "\t"}, {}},
        {"invalid UTF-8 replaced", {"bad \xFF byte"}, {"bad \xEF\xBF\xBD byte"}},
        {"progress lines too",
         {"whisper_print_progress_callback: progress =  45%"},
         {"whisper_print_progress_callback: progress =  45%"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StderrTail tail;
        std::vector<std::string> observed;
        LineObserver observer = [&](const std::string& line) { observed.push_back(line); };
        for (const auto& piece : c.pieces) tail.add(piece, observer);
        EXPECT_EQ(lines_of(tail), c.lines);
        EXPECT_EQ(observed, c.lines);
    }
}

TEST(StderrTail, ObserverComesFirst) {
    StderrTail tail;
    std::size_t held_when_seen = 99;
    tail.add("first", [&](const std::string&) { held_when_seen = tail.lines().size(); });
    EXPECT_EQ(held_when_seen, 0u);
    tail.add("second", {});  // no observer
    EXPECT_EQ(lines_of(tail), (std::vector<std::string>{"first", "second"}));
}

TEST(StderrTail, KeepsTheLastFortyAndReportsTheLastFive) {
    StderrTail tail;
    for (int i = 1; i <= 100; ++i) tail.add("line " + std::to_string(i) + "\n", {});
    ASSERT_EQ(tail.lines().size(), kStderrTailLimit);
    EXPECT_EQ(tail.lines().front(), "line 61");
    EXPECT_EQ(tail.failure_text(1), "line 96\nline 97\nline 98\nline 99\nline 100");
}

TEST(StderrTail, FailureText) {
    const struct {
        std::vector<std::string> pieces;
        std::optional<int> code;
        std::string text;
    } cases[] = {
        {{}, 1, "exit code Some(1)"},
        {{}, 0, "exit code Some(0)"},
        {{}, std::nullopt, "exit code None"},
        {{" \r\n "}, 3, "exit code Some(3)"},
        {{"only line"}, 2, "only line"},
        {{"a\nb\nc"}, std::nullopt, "a\nb\nc"},
        {{"1\n2\n3\n4\n5\n6"}, 1, "2\n3\n4\n5\n6"},
    };
    for (const auto& c : cases) {
        StderrTail tail;
        for (const auto& piece : c.pieces) tail.add(piece, {});
        EXPECT_EQ(tail.failure_text(c.code), c.text);
    }
}

namespace fs = std::filesystem;

const std::string kSrt = "1\n00:00:00,000 --> 00:00:01,000\n Hello world.\n\n";
const std::string kVtt = "WEBVTT\n\n00:00:02.000 --> 00:00:03.500\n From the other file.\n\n";
const std::string kNoCue = "1\n\nno timing line here\n";

// Files at the base "talk" in a temporary folder: extension -> content ("<dir>" for a folder,
// "<link>" for a link to a file holding kVtt).
TEST(CollectTranscript, ReadsWhatWhisperLeft) {
    const struct {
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
        {"a link to a file is",
         {{"vtt", "<link>"}},
         {{2, 3.5, "From the other file."}},
         "From the other file.",
         "v"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        for (const auto& [extension, content] : c.files) {
            const fs::path path = dir.path() / ("talk." + extension);
            if (content == "<dir>") {
                fs::create_directory(path);
            } else if (content == "<link>") {
                std::ofstream(dir.path() / "elsewhere") << kVtt;
                fs::create_symlink(dir.path() / "elsewhere", path);
            } else {
                std::ofstream(path) << content;
            }
        }
        CollectedTranscript got = collect_transcript(dir.path() / "talk");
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
    }
}

}  // namespace
}  // namespace reelhold
