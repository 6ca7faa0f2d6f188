/*
 * Tests format_selector, which turns a format choice into a selector and extra arguments. The
 * preset names give fixed arguments. The 1440p, 2160p and best presets also add a recode step
 * whose form depends on TallVideoRecode. Any other choice is checked for length and characters and
 * then used unchanged as the selector. A lower-case "audio-" prefix must name a known audio
 * preset. The helpers build the expected arguments so each case states only the height and
 * container.
 */
#include "download/format_selector.hpp"

#include <gtest/gtest.h>

#include "core/app_error.hpp"

namespace reelhold {
namespace {

using Args = std::vector<std::string>;

struct PresetCase {
    std::string choice;
    TallVideoRecode recode;
    std::string selector;
    Args extra;
};

// For 720 this gives "bv*[height<=720]+ba/b[height<=720]/b[height<=?720]".
std::string video_selector(int h) {
    auto n = std::to_string(h);
    return "bv*[height<=" + n + "]+ba/b[height<=" + n + "]/b[height<=?" + n + "]";
}
// For 720 and "mp4/mkv" this gives "-S", "lang,res:720,fps,vcodec:h264,acodec:aac",
// "--merge-output-format", "mp4/mkv".
Args video_sort(int h, const char* container) {
    return {"-S", "lang,res:" + std::to_string(h) + ",fps,vcodec:h264,acodec:aac",
            "--merge-output-format", container};
}
// Takes the first list by value, so the caller's list is left unchanged.
Args concat(Args a, const Args& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Used for best and 2160p; kToolbox16 for 1440p differs only in the 16M bit rate.
const Args kToolbox30 = {"--recode-video",
                         "mp4",
                         "--ppa",
                         "VideoConvertor+ffmpeg_i1:-hwaccel videotoolbox",
                         "--ppa",
                         "VideoConvertor+ffmpeg_o:-c:v hevc_videotoolbox -allow_sw 1 -b:v 30M "
                         "-tag:v hvc1 -c:a copy"};
const Args kToolbox16 = {"--recode-video",
                         "mp4",
                         "--ppa",
                         "VideoConvertor+ffmpeg_i1:-hwaccel videotoolbox",
                         "--ppa",
                         "VideoConvertor+ffmpeg_o:-c:v hevc_videotoolbox -allow_sw 1 -b:v 16M "
                         "-tag:v hvc1 -c:a copy"};
// One form for every height: the streams are copied, so there is no bit rate to choose.
const Args kStreamCopy = {"--recode-video", "mp4", "--ppa",
                          "VideoConvertor+ffmpeg_o:-c:v copy -c:a copy"};

// Short names for the two recode modes, used in the case table.
constexpr auto kMac = TallVideoRecode::HevcVideoToolbox;
constexpr auto kLinux = TallVideoRecode::StreamCopy;

TEST(FormatSelector, PresetsGiveTheirExactArguments) {
    // At 1080p and below, and for the mkv preset, no recode step is added in either mode. Only mp3
    // and m4a add an audio quality of 0, and m4a prefers an m4a stream.
    const std::vector<PresetCase> cases = {
        {"best", kMac, video_selector(4320), concat(video_sort(4320, "mp4/mkv"), kToolbox30)},
        {"best", kLinux, video_selector(4320), concat(video_sort(4320, "mp4/mkv"), kStreamCopy)},
        {"2160p", kMac, video_selector(2160), concat(video_sort(2160, "mp4/mkv"), kToolbox30)},
        {"2160p", kLinux, video_selector(2160), concat(video_sort(2160, "mp4/mkv"), kStreamCopy)},
        {"1440p", kMac, video_selector(1440), concat(video_sort(1440, "mp4/mkv"), kToolbox16)},
        {"1440p", kLinux, video_selector(1440), concat(video_sort(1440, "mp4/mkv"), kStreamCopy)},
        {"1080p", kMac, video_selector(1080), video_sort(1080, "mp4/mkv")},
        {"1080p", kLinux, video_selector(1080), video_sort(1080, "mp4/mkv")},
        {"720p", kLinux, video_selector(720), video_sort(720, "mp4/mkv")},
        {"480p", kLinux, video_selector(480), video_sort(480, "mp4/mkv")},
        {"360p", kLinux, video_selector(360), video_sort(360, "mp4/mkv")},
        {"2160p-mkv", kMac, video_selector(2160), video_sort(2160, "mkv")},
        {"2160p-mkv", kLinux, video_selector(2160), video_sort(2160, "mkv")},
        {"audio-mp3",
         kLinux,
         "bestaudio/best",
         {"--extract-audio", "--audio-format", "mp3", "--keep-video", "--audio-quality", "0"}},
        {"audio-m4a",
         kLinux,
         "bestaudio[ext=m4a]/bestaudio/best",
         {"--extract-audio", "--audio-format", "m4a", "--keep-video", "--audio-quality", "0"}},
        {"audio-wav",
         kLinux,
         "bestaudio/best",
         {"--extract-audio", "--audio-format", "wav", "--keep-video"}},
        {"audio-flac",
         kLinux,
         "bestaudio/best",
         {"--extract-audio", "--audio-format", "flac", "--keep-video"}},
        {"audio-opus",
         kLinux,
         "bestaudio/best",
         {"--extract-audio", "--audio-format", "opus", "--keep-video"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice + (c.recode == kMac ? " (VideoToolbox)" : " (stream copy)"));
        FormatArgs args = format_selector(c.choice, c.recode);
        EXPECT_EQ(args.selector, c.selector);
        EXPECT_EQ(args.extra_args, c.extra);
    }
}

TEST(FormatSelector, ThisPlatformCopiesTheStreamsOfATallVideo) {
    // The one-argument format_selector uses this platform's mode, which the test expects to be
    // stream copy.
    EXPECT_EQ(platform_tall_video_recode(), TallVideoRecode::StreamCopy);
    EXPECT_EQ(format_selector("2160p").extra_args,
              concat(video_sort(2160, "mp4/mkv"), kStreamCopy));
}

// An empty `error` means the choice is taken unchanged as the selector, with no extra arguments.
struct ExpressionCase {
    std::string name;
    std::string choice;
    std::string error;
};

TEST(FormatSelector, ExpressionsOfTheUsersOwn) {
    // One character of each permitted kind, so the whole string must pass.
    const std::string allowed = "abcXYZ019_+-/[]<>=!.,*";
    // Presets match only exactly, so "BEST" and "4320p" pass through as the user's own
    // expressions. Up to 200 bytes are accepted and 201 are refused. A leading dash is refused but
    // a later one is fine, and "?" is refused even though the preset selectors use it. An "audio-"
    // choice quotes the rest of the text as sent, leading space included, while "Audio-" is not
    // the prefix.
    const std::vector<ExpressionCase> cases = {
        {"format id", "137", ""},
        {"format id with best audio", "hls-720p+bestaudio", ""},
        {"every allowed character", allowed, ""},
        {"preset in capitals is no preset", "BEST", ""},
        {"4320p is no preset", "4320p", ""},
        {"200 bytes", std::string(200, 'a'), ""},
        {"201 bytes", std::string(201, 'a'), "Internal error: Invalid format"},
        {"empty", "", "Internal error: Invalid format"},
        {"leading space", " best", "Internal error: Invalid format"},
        {"trailing space", "best ", "Internal error: Invalid format"},
        {"leading dash", "-f", "Internal error: Invalid format"},
        {"dash later is fine", "a-b", ""},
        {"colon", "best:1", "Internal error: Invalid format"},
        {"parentheses", "(best)", "Internal error: Invalid format"},
        {"question mark", "b[height<=?720]", "Internal error: Invalid format"},
        {"quote", "b\"", "Internal error: Invalid format"},
        {"non-ASCII", "b\xC3\xA9st", "Internal error: Invalid format"},
        {"audio- alone", "audio-", "Internal error: Unknown audio format: "},
        {"audio name in capitals", "audio-MP3", "Internal error: Unknown audio format: MP3"},
        {"other audio name", "audio-aac", "Internal error: Unknown audio format: aac"},
        {"audio-best", "audio-best", "Internal error: Unknown audio format: best"},
        {"audio- with invalid characters", "audio- x", "Internal error: Unknown audio format:  x"},
        {"Audio- in capitals is an expression", "Audio-mp3", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.error.empty()) {
            FormatArgs args = format_selector(c.choice);
            EXPECT_EQ(args.selector, c.choice);
            EXPECT_TRUE(args.extra_args.empty());
        } else {
            // Only AppError is caught, so any other exception leaves the test as an error, and no
            // exception at all adds a failure.
            try {
                format_selector(c.choice);
                ADD_FAILURE() << "accepted";
            } catch (const AppError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Internal);
                EXPECT_EQ(e.message(), c.error);
            }
        }
    }
}

}  // namespace
}  // namespace reelhold
