// extract_clip through the dispatcher with the real ffmpeg: what a clip holds, where it goes,
// what may be replaced, what runs at once, and what a failed run leaves behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <set>

#include "media_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::read_file;
using testing::write_file;

const std::string kOutside =
    "IO error: That location is outside your download folders. Choose a folder with \"Save "
    "to\u2026\" in Reelhold first.";
const std::string kFailed = "Internal error: Failed to extract clip: ";

class ExtractClip : public testing::MediaEnv {
  protected:
    // Talk.mp4: ten seconds of H.264 and AAC with a key frame every second.
    static void SetUpTestSuite() {
        start_media();
        make_with_ffmpeg(
            {"-f",   "lavfi",   "-i",        "testsrc2=size=320x240:rate=25:duration=10",
             "-f",   "lavfi",   "-i",        "sine=frequency=440:duration=10",
             "-c:v", "libx264", "-preset",   "ultrafast",
             "-g",   "25",      "-pix_fmt",  "yuv420p",
             "-c:a", "aac",     "-shortest", "@Talk.mp4"});
    }
    static void TearDownTestSuite() { drop_media(); }

    Answer clip(Json args) { return call("extract_clip", std::move(args)); }
    Json span(const fs::path& input, double start, double end) {
        return {{"inputPath", input.string()}, {"startTime", start}, {"endTime", end}};
    }
};

TEST_F(ExtractClip, CutsTheSpanCopyingTheStreams) {
    fs::path input = place("Talk.mp4", "Talk.mp4");
    Answer answer = clip(span(input, 2.5, 6.5));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const fs::path output = downloads() / "Talk_clip_2-6.mp4";  // 2.5 and 6.5 to even
    EXPECT_EQ(answer.value.dump(), Json({{"outputPath", output.string()},
                                         {"startTime", 2.5},
                                         {"endTime", 6.5},
                                         {"duration", 4.0}})
                                       .dump());
    testing::Probe source = probe(input);
    testing::Probe cut = probe(output);
    // A stream copy starts at the key frame at or before the start: at most one interval more.
    EXPECT_LE(std::fabs(cut.duration - 4.0), 1.0) << cut.duration;
    ASSERT_EQ(cut.streams.size(), source.streams.size());
    for (std::size_t i = 0; i < cut.streams.size(); ++i) {
        EXPECT_EQ(cut.streams[i].type, source.streams[i].type);
        EXPECT_EQ(cut.streams[i].codec, source.streams[i].codec);
    }

    // The answer's numbers are the arguments, not the rounded name or ffmpeg's times.
    Answer exact = clip(span(input, 0.25, 1.5));
    ASSERT_TRUE(exact.ok) << exact.value.dump();
    EXPECT_EQ(exact.value["duration"].get<double>(), 1.25);
    EXPECT_EQ(exact.value["outputPath"], (downloads() / "Talk_clip_0-2.mp4").string());
}

TEST_F(ExtractClip, TakenNamesGetTheNextNumber) {
    fs::path input = place("Talk.mp4", "Talk.MP4");
    write_file(downloads() / "Talk_clip_1-3.MP4", "taken");
    write_file(downloads() / "Talk_clip_1-3 (2).MP4", "taken");
    Answer answer = clip(span(input, 1, 3));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["outputPath"], (downloads() / "Talk_clip_1-3 (3).MP4").string());
    EXPECT_EQ(read_file(downloads() / "Talk_clip_1-3.MP4"), "taken");
}

TEST_F(ExtractClip, ReachedThroughALinkTheClipGoesBesideTheFile) {
    fs::create_directories(downloads() / "shows");
    fs::path real = place("Talk.mp4", "shows/Real.mp4");
    fs::create_symlink(real, downloads() / "Alias.mp4");
    Answer answer = clip(span(downloads() / "Alias.mp4", 1, 2));
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value["outputPath"], (downloads() / "shows/Real_clip_1-2.mp4").string());
    EXPECT_TRUE(fs::is_regular_file(downloads() / "shows/Real_clip_1-2.mp4"));
}

TEST_F(ExtractClip, RefusedBeforeFfmpegRuns) {
    fs::path input = place("Talk.mp4", "Talk.mp4");
    write_file(downloads() / "notes.pdf", "%PDF");
    fs::create_directories(downloads() / "folder.mp4");
    fs::path elsewhere = home.path() / "elsewhere.mp4";
    fs::copy_file(input, elsewhere);
    const std::string times = "Internal error: End time must be after start time";
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {span(input, 5, 5), times},
        {span(input, -1, 5), times},
        {span(input, 6, 5), times},
        // The times come first, even for an input that would fail too.
        {span("relative.mp4", 5, 5), times},
        {span("relative.mp4", 1, 2), "IO error: Path must be absolute"},
        {span("file:///etc/passwd", 1, 2), "IO error: Not a local file path"},
        {span(downloads() / "missing.mp4", 1, 2),
         "IO error: File not found: " + (downloads() / "missing.mp4").string()},
        {span(downloads() / "folder.mp4", 1, 2), "IO error: Not a regular file"},
        {span(elsewhere, 1, 2), kOutside},
        {span(downloads() / "notes.pdf", 1, 2),
         "IO error: Clips can only be made from downloaded media files"},
        {{{"inputPath", input.string()}, {"startTime", 1}},
         "invalid argument `endTime` for command `extract_clip`: command extract_clip is missing "
         "the required key endTime"},
        {{{"inputPath", input.string()}, {"startTime", "1"}, {"endTime", 2}},
         "invalid argument `startTime` for command `extract_clip`: expected a number, got the "
         "string \"1\""},
    };
    for (const auto& c : cases) {
        Answer answer = clip(c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.value, c.error) << c.args.dump();
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"Talk.mp4", "folder.mp4", "notes.pdf"}));
}

// What an outputPath may name, with and without overwrite.
TEST_F(ExtractClip, OverwriteMatrix) {
    fs::path input = place("Talk.mp4", "Talk.mp4");
    fs::create_directories(downloads() / "dir.mp4");
    write_file(home.path() / "target.mp4", "not in Downloads");
    fs::create_symlink(home.path() / "target.mp4", downloads() / "link.mp4");
    fs::create_hard_link(input, downloads() / "hard.mp4");
    const std::string cant_replace = "IO error: Can't replace that item";
    struct Case {
        std::string name;
        std::optional<bool> overwrite;
        bool exists_before;
        std::string error;  // empty: written
    } cases[] = {
        {"new.mp4", std::nullopt, false, ""},
        {"new-mkv.mkv", false, false, ""},  // need not match the input's type
        {"old.mp4", std::nullopt, true, "IO error: old.mp4 already exists"},
        {"old.mp4", false, true, "IO error: old.mp4 already exists"},
        {"old.mp4", true, true, ""},
        {"dir.mp4", true, false, cant_replace},
        {"link.mp4", true, false, cant_replace},
        {"Talk.mp4", false, false, "IO error: Talk.mp4 already exists"},
        // The input itself, and the input under a second name: never emptied under ffmpeg.
        {"Talk.mp4", true, false, cant_replace},
        {"hard.mp4", true, false, cant_replace},
        {"movie.gif", true, false, "IO error: Unsupported output file type"},
    };
    const std::string input_bytes = read_file(input);
    for (const auto& c : cases) {
        const fs::path output = downloads() / c.name;
        if (c.exists_before) write_file(output, "old bytes");
        Json args = span(input, 1, 3);
        args["outputPath"] = output.string();
        if (c.overwrite) args["overwrite"] = *c.overwrite;
        Answer answer = clip(args);
        if (c.error.empty()) {
            ASSERT_TRUE(answer.ok) << c.name << ": " << answer.value.dump();
            EXPECT_EQ(answer.value["outputPath"], output.string());
            EXPECT_EQ(probe(output).of_type("video").size(), 1u) << c.name;
        } else {
            EXPECT_EQ(answer.value, c.error) << c.name;
            if (c.exists_before) {
                EXPECT_EQ(read_file(output), "old bytes") << c.name;
            }
        }
        if (c.error.empty() || c.exists_before) fs::remove(output);
    }
    EXPECT_TRUE(read_file(input) == input_bytes) << "the input was changed";
    EXPECT_EQ(read_file(home.path() / "target.mp4"), "not in Downloads");

    Answer empty = clip([&] {
        Json args = span(input, 1, 3);
        args["outputPath"] = "";
        return args;
    }());
    EXPECT_EQ(empty.value, "IO error: Not a local file path");
}

TEST_F(ExtractClip, RequestsRunningAtOnceNeverShareAFile) {
    fs::path input = place("Talk.mp4", "Talk.mp4");
    std::vector<std::future<Answer>> same_span;
    for (int i = 0; i < 2; ++i) same_span.push_back(send("extract_clip", span(input, 1, 3)));
    std::set<std::string> outputs;
    for (auto& pending : same_span) {
        Answer answer = pending.get();
        ASSERT_TRUE(answer.ok) << answer.value.dump();
        outputs.insert(answer.value["outputPath"].get<std::string>());
    }
    EXPECT_EQ(outputs, (std::set<std::string>{(downloads() / "Talk_clip_1-3.mp4").string(),
                                              (downloads() / "Talk_clip_1-3 (2).mp4").string()}));
    for (const auto& output : outputs) EXPECT_EQ(probe(output).of_type("video").size(), 1u);

    // One named path asked for twice: the second waits for the first, then finds its file, which
    // it neither fails on with ffmpeg nor removes.
    Json named = span(input, 1, 3);
    named["outputPath"] = (downloads() / "named.mp4").string();
    auto first = send("extract_clip", named);
    auto second = send("extract_clip", named);
    std::vector<Answer> answers = {first.get(), second.get()};
    int written = 0;
    for (const auto& answer : answers) {
        if (answer.ok) {
            ++written;
        } else {
            EXPECT_EQ(answer.value, "IO error: named.mp4 already exists");
        }
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(probe(downloads() / "named.mp4").of_type("video").size(), 1u);

    // With overwrite both write, one after the other, and the file is whole.
    named["overwrite"] = true;
    auto again = send("extract_clip", named);
    auto and_again = send("extract_clip", named);
    EXPECT_TRUE(again.get().ok);
    EXPECT_TRUE(and_again.get().ok);
    EXPECT_LE(std::fabs(probe(downloads() / "named.mp4").duration - 2.0), 1.0);
}

TEST_F(ExtractClip, AFailedRunLeavesNoFileUnderTheChosenName) {
    fs::path input = place("Talk.mp4", "Talk.mp4");
    // H.264 under a WebM name: the WebM writer refuses it after ffmpeg has created the file.
    fs::path mislabelled = place("Talk.mp4", "Mislabelled.webm");
    write_file(downloads() / "cues.srt", "not subtitles at all");
    write_file(downloads() / "kept.webm", "kept bytes");
    const std::string webm_refusal =
        "Only VP8 or VP9 or AV1 video and Vorbis or Opus audio and WebVTT subtitles are supported "
        "for WebM.";
    struct Case {
        Json args;
        std::string says;  // a part of ffmpeg's error output
        std::string left;  // a file the run must not leave
    } cases[] = {
        {span(mislabelled, 0, 1), webm_refusal, "Mislabelled_clip_0-1.webm"},
        {[&] {
             Json a = span(input, 0, 1);
             a["outputPath"] = (downloads() / "fresh.webm").string();
             return a;
         }(),
         webm_refusal, "fresh.webm"},
        {span(downloads() / "cues.srt", 0, 1), "cues.srt", "cues_clip_0-1.srt"},
        // A finite time too large for ffmpeg: refused by ffmpeg, not a crash or a wrapped number.
        {span(input, 0, 1e300), "Invalid duration", ""},
    };
    for (const auto& c : cases) {
        Answer answer = clip(c.args);
        ASSERT_FALSE(answer.ok) << c.args.dump();
        const std::string error = answer.value.get<std::string>();
        EXPECT_TRUE(error.starts_with(kFailed)) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.back(), '\n') << "ffmpeg's output is not trimmed";
        if (!c.left.empty()) {
            EXPECT_FALSE(fs::exists(downloads() / c.left)) << c.left;
        }
    }
    EXPECT_EQ(listing(),
              (std::vector<std::string>{"Mislabelled.webm", "Talk.mp4", "cues.srt", "kept.webm"}));

    // A file that was there before the run is never removed, even when ffmpeg fails on it.
    Json replace = span(input, 0, 1);
    replace["outputPath"] = (downloads() / "kept.webm").string();
    replace["overwrite"] = true;
    Answer answer = clip(replace);
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(fs::exists(downloads() / "kept.webm"));
}

}  // namespace
}  // namespace reelhold
