// embed_subtitles through the dispatcher with the real ffmpeg, on videos that already carry two
// audio tracks and a subtitle stream: everything they hold survives, and the new stream is in
// the format the container takes.
#include <gtest/gtest.h>

#include "media_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::Json;
using testing::read_file;
using testing::write_file;

// The cue written to existing.srt and muxed into every source as its own subtitle stream; tests
// tell this old stream from the added one by finding "Existing words" in its extracted text.
const char kExistingCues[] = "1\n00:00:00,200 --> 00:00:01,000\nExisting words\n\n";
// The cues each test embeds through `new_cues()`; "Hello new cues" marks the added stream, and the
// bytes are compared again at the end to show the subtitle file was only read.
const char kNewCues[] = "1\n00:00:00,500 --> 00:00:01,500\nHello new cues\n\n";

// The four source videos are made once for the suite in the media folder; every test copies the
// ones it needs into its own Downloads folder with `place`.
class EmbedSubtitles : public testing::MediaEnv {
  protected:
    // Two seconds of video, two audio tracks and a subtitle stream, in each container: H.264 and
    // AAC with mov_text in MP4 and MOV, with ASS in MKV; VP9 and Opus with WebVTT in WebM.
    static void SetUpTestSuite() {
        // `start_media` has to run before `write_file`, since `media_dir()` reads the folder it
        // creates.
        start_media();
        write_file(media_dir() / "existing.srt", kExistingCues);
        // Four inputs (a test pattern, two sine tones of different pitch, and the existing SRT),
        // and each `-map` takes all streams of one input. Every source therefore holds one video,
        // two audio and one subtitle stream; `@existing.srt` is turned into a path in the media
        // folder by `make_with_ffmpeg`.
        const std::vector<std::string> sources = {
            "-f",   "lavfi",
            "-i",   "testsrc2=size=320x240:rate=25:duration=2",
            "-f",   "lavfi",
            "-i",   "sine=frequency=440:duration=2",
            "-f",   "lavfi",
            "-i",   "sine=frequency=660:duration=2",
            "-i",   "@existing.srt",
            "-map", "0",
            "-map", "1",
            "-map", "2",
            "-map", "3"};
        // H.264 and AAC settings shared by MP4, MOV and MKV; WebM takes its video and audio codecs
        // from its own entry instead.
        const std::vector<std::string> h264 = {"-c:v",     "libx264", "-preset", "ultrafast",
                                               "-pix_fmt", "yuv420p", "-c:a",    "aac"};
        // Pairs an output name with the codec arguments that only that container gets.
        struct Make {
            std::string file;
            std::vector<std::string> codecs;
        } makes[] = {
            {"Source.mp4", {"-c:s", "mov_text"}},
            {"Source.mov", {"-c:s", "mov_text"}},
            {"Source.mkv", {"-c:s", "ass"}},
            {"Source.webm",
             {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "200k",
              "-c:a", "libopus", "-c:s", "webvtt"}},
        };
        // Arguments go in order: inputs and maps, then codecs, then the output name last, because
        // ffmpeg applies the options given before an output file to that file.
        for (const auto& m : makes) {
            std::vector<std::string> args = sources;
            // WebM is left out because its writer accepts only VP8, VP9 or AV1 video and Vorbis or
            // Opus audio, so H.264 and AAC would fail there.
            if (m.file != "Source.webm") args.insert(args.end(), h264.begin(), h264.end());
            args.insert(args.end(), m.codecs.begin(), m.codecs.end());
            args.push_back("@" + m.file);
            make_with_ffmpeg(args);
        }
    }
    static void TearDownTestSuite() { drop_media(); }

    // Sends only the two paths with no output path, so the command picks the name itself; the
    // tests expect the stem plus "_subtitled" plus the original extension.
    Answer embed(const fs::path& video, const fs::path& subtitles) {
        return call("embed_subtitles",
                    {{"videoPath", video.string()}, {"subtitlePath", subtitles.string()}});
    }
    // Rewrites Talk.srt on each call (`write_file` truncates), so calling it twice in one test
    // leaves the same bytes.
    fs::path new_cues() {
        write_file(downloads() / "Talk.srt", kNewCues);
        return downloads() / "Talk.srt";
    }
};

TEST_F(EmbedSubtitles, EveryStreamIsKeptAndTheNewOneTakesTheContainersFormat) {
    struct Case {
        std::string source, name;
        std::string new_codec, existing_codec;
    } cases[] = {
        {"Source.mp4", "Talk.mp4", "mov_text", "mov_text"},
        {"Source.mov", "Talk.MOV", "mov_text", "mov_text"},
        {"Source.mkv", "Talk.mkv", "subrip", "ass"},  // ASS stays ASS: copied, not converted
        {"Source.webm", "Talk.webm", "webvtt", "webvtt"},
    };
    // One subtitle file serves all four cases, and each case's output stays in Downloads beside
    // the others.
    fs::path cues = new_cues();
    for (const auto& c : cases) {
        // The name sets the extension the command sees: "Talk.MOV" checks that an upper-case
        // extension is accepted.
        fs::path video = place(c.source, c.name);
        Answer answer = embed(video, cues);
        ASSERT_TRUE(answer.ok) << c.name << ": " << answer.value.dump();
        // Split at the last dot, "Talk.MOV" gives "Talk" and ".MOV", so the expected output is
        // "Talk_subtitled.MOV" with the extension's case kept.
        const std::string stem = c.name.substr(0, c.name.rfind('.'));
        const std::string extension = c.name.substr(c.name.rfind('.'));
        const fs::path output = downloads() / (stem + "_subtitled" + extension);
        EXPECT_EQ(answer.value, Json(output.string())) << c.name;

        // `probe` also extracts every subtitle stream as SRT, so `text` can be searched whether
        // the stream is mov_text, ASS, SubRip or WebVTT.
        testing::Probe result = probe(output);
        testing::Probe source = probe(video);
        EXPECT_EQ(result.of_type("video").size(), 1u) << c.name;
        ASSERT_EQ(result.of_type("audio").size(), 2u) << c.name;
        // Audio tracks are matched by position, which relies on ffprobe listing them in the same
        // order in both files.
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(result.of_type("audio")[i].codec, source.of_type("audio")[i].codec);
        }
        EXPECT_EQ(result.of_type("video")[0].codec, source.of_type("video")[0].codec);
        auto subtitles = result.of_type("subtitle");
        ASSERT_EQ(subtitles.size(), 2u) << c.name;
        // Streams are matched by their text, not their position, so either order of old and new
        // subtitles passes; a stream holding neither text leaves a count at zero and fails below.
        int found_new = 0, found_existing = 0;
        for (const auto& s : subtitles) {
            if (s.text.find("Hello new cues") != std::string::npos) {
                ++found_new;
                EXPECT_EQ(s.codec, c.new_codec) << c.name;
            } else if (s.text.find("Existing words") != std::string::npos) {
                ++found_existing;
                EXPECT_EQ(s.codec, c.existing_codec) << c.name;
            }
        }
        EXPECT_EQ(found_new, 1) << c.name;
        EXPECT_EQ(found_existing, 1) << c.name;
        // The originals are left as they were.
        EXPECT_TRUE(read_file(video) == read_file(media_dir() / c.source)) << c.name;
    }
    // The subtitle file is also left unchanged by every embedding.
    EXPECT_EQ(read_file(cues), kNewCues);
}

TEST_F(EmbedSubtitles, ATakenNameGetsTheNextNumber) {
    // With Talk_subtitled.mp4 already present, the output takes the " (2)" name and the existing
    // file keeps its bytes.
    fs::path video = place("Source.mp4", "Talk.mp4");
    write_file(downloads() / "Talk_subtitled.mp4", "taken");
    Answer answer = embed(video, new_cues());
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, Json((downloads() / "Talk_subtitled (2).mp4").string()));
    EXPECT_EQ(read_file(downloads() / "Talk_subtitled.mp4"), "taken");

    // Reached through a link: the copy goes beside the real file, named after it.
    fs::create_directories(downloads() / "shows");
    // The alias in Downloads points into shows/, and the expected output lies beside Real.mkv and
    // is named after it, not after the link.
    fs::path real = place("Source.mkv", "shows/Real.mkv");
    fs::create_symlink(real, downloads() / "Alias.mkv");
    Answer linked = embed(downloads() / "Alias.mkv", new_cues());
    EXPECT_EQ(linked.value, Json((downloads() / "shows/Real_subtitled.mkv").string()));
}

// Every case fails during argument checks, so no ffmpeg run and no output file is expected.
TEST_F(EmbedSubtitles, RefusedBeforeFfmpegRuns) {
    fs::path video = place("Source.mp4", "Talk.mp4");
    fs::path cues = new_cues();
    write_file(downloads() / "Talk.avi", "avi");
    write_file(downloads() / "Shout.AVI", "avi");
    write_file(downloads() / "cues.pdf", "%PDF");
    const fs::path missing = downloads() / "missing.mp4";
    // Cases run in order against the same files; the video is checked before the subtitle path, so
    // a missing video wins over a relative subtitle path.
    struct Case {
        fs::path video, subtitles;
        std::string error;
    } cases[] = {
        {downloads() / "Talk.avi", cues,
         "Transcription error: Subtitles can't be embedded in .avi files (use MP4, MOV, MKV or "
         "WebM)"},
        {downloads() / "Shout.AVI", cues,
         "Transcription error: Subtitles can't be embedded in .AVI files (use MP4, MOV, MKV or "
         "WebM)"},
        {video, downloads() / "cues.pdf", "Transcription error: Unsupported file type"},
        {downloads() / "cues.pdf", cues, "Transcription error: Unsupported file type"},
        // The video is checked first, then the subtitle file.
        {missing, "relative.srt", "IO error: File not found: " + missing.string()},
        {video, "relative.srt", "IO error: Path must be absolute"},
        {video, home.path() / "outside.srt",
         "IO error: That location is outside your download folders. Choose a folder with \"Save "
         "to\u2026\" in Reelhold first."},
    };
    // outside.srt is written before the loop so that its case is refused for its location, not
    // because the file is missing.
    write_file(home.path() / "outside.srt", kNewCues);
    for (const auto& c : cases) {
        Answer answer = embed(c.video, c.subtitles);
        EXPECT_FALSE(answer.ok) << c.video << " " << c.subtitles;
        EXPECT_EQ(answer.value, c.error) << c.video << " " << c.subtitles;
    }
    // None of the refused calls may have created a file in Downloads.
    EXPECT_EQ(listing(), (std::vector<std::string>{"Shout.AVI", "Talk.avi", "Talk.mp4", "Talk.srt",
                                                   "cues.pdf"}));
}

TEST_F(EmbedSubtitles, AFailedRunAnswersFfmpegsOutputAndLeavesNoFile) {
    fs::path video = place("Source.mp4", "Talk.mp4");
    // A text file is let through the checks and left to ffmpeg, which finds no subtitles in it.
    write_file(downloads() / "notes.txt", "");
    Answer answer = embed(video, downloads() / "notes.txt");
    ASSERT_FALSE(answer.ok);
    const std::string error = answer.value.get<std::string>();
    EXPECT_TRUE(error.starts_with("Transcription error: Failed to embed subtitles: ")) << error;
    // The answer must carry more than the fixed prefix, meaning ffmpeg's own output is appended.
    EXPECT_GT(error.size(), std::string("Transcription error: Failed to embed subtitles: ").size());
    // Only the two files placed by the test remain, so the failed run left no output behind.
    EXPECT_EQ(listing(), (std::vector<std::string>{"Talk.mp4", "notes.txt"}));
}

}  // namespace
}  // namespace reelhold
