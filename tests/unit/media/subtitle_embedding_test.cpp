// The container-to-codec table and the ffmpeg arguments of subtitle embedding.
#include "media/subtitle_embedding.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

// The match is case-insensitive on the bare extension. mp4, m4v and mov map to mov_text, mkv to
// srt and webm to webvtt. Any other text gives no codec, including an empty string, one with a
// trailing space, and one with a leading dot.
TEST(SubtitleCodecForContainer, Table) {
    struct Case {
        std::string extension;
        // {} in the table below is std::nullopt, meaning the container has no subtitle codec.
        std::optional<std::string_view> codec;
    } cases[] = {
        {"mp4", "mov_text"},
        {"m4v", "mov_text"},
        {"mov", "mov_text"},
        {"MOV", "mov_text"},
        {"Mp4", "mov_text"},
        {"mkv", "srt"},
        {"MKV", "srt"},
        {"webm", "webvtt"},
        {"WebM", "webvtt"},
        {"avi", {}},
        {"AVI", {}},
        {"ts", {}},
        {"mp3", {}},
        {"", {}},
        {"mp4 ", {}},
        {".mp4", {}},
        // Only ASCII letters are lower-cased: a dotless capital I is not an i.
        {"m\xC4\xB0v", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subtitle_codec_for_container(c.extension), c.codec) << c.extension;
    }
}

// Each -i gets its own "-protocol_whitelist file", because ffmpeg input options apply only to the
// next input. "1:s:0" is mapped before the existing "0:s?" streams, so it becomes output subtitle
// stream 0 and only it is encoded with "-c:s:0 srt", while "-c copy" copies every other stream.
TEST(EmbedSubtitles, FfmpegArgumentsKeepEveryStream) {
    EXPECT_EQ(embed_ffmpeg_args("/d/Talk.mkv", "/d/Talk.srt", "srt", "/d/Talk_subtitled.mkv"),
              (std::vector<std::string>{"-hide_banner",
                                        "-nostdin",
                                        "-protocol_whitelist",
                                        "file",
                                        "-i",
                                        "file:/d/Talk.mkv",
                                        "-protocol_whitelist",
                                        "file",
                                        "-i",
                                        "file:/d/Talk.srt",
                                        "-map",
                                        "0:v?",
                                        "-map",
                                        "0:a?",
                                        "-map",
                                        "1:s:0",
                                        "-map",
                                        "0:s?",
                                        "-c",
                                        "copy",
                                        "-c:s:0",
                                        "srt",
                                        "-n",
                                        "file:/d/Talk_subtitled.mkv"}));
}

}  // namespace
}  // namespace reelhold
