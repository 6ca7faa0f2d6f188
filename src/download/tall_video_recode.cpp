/*
 * Chooses the VideoConvertor recode at build time from the target platform and turns it into
 * yt-dlp "--ppa" argument pairs. For example, 20 megabits for HEVC yields "-b:v 20M" in the output
 * arguments.
 */
#include "download/tall_video_recode.hpp"

namespace reelhold {

TallVideoRecode platform_tall_video_recode() {
#if defined(__APPLE__)
    return TallVideoRecode::HevcVideoToolbox;
#else
    return TallVideoRecode::StreamCopy;
#endif
}

std::vector<std::string> tall_video_recode_args(std::uint32_t megabits, TallVideoRecode recode) {
    switch (recode) {
        case TallVideoRecode::HevcVideoToolbox:
            return {"--ppa", "VideoConvertor+ffmpeg_i1:-hwaccel videotoolbox", "--ppa",
                    "VideoConvertor+ffmpeg_o:-c:v hevc_videotoolbox -allow_sw 1 -b:v " +
                        std::to_string(megabits) + "M -tag:v hvc1 -c:a copy"};
        case TallVideoRecode::StreamCopy:
            return {"--ppa", "VideoConvertor+ffmpeg_o:-c:v copy -c:a copy"};
    }
    // Reached only for a value outside the two enumerators, which gets no arguments.
    return {};
}

}  // namespace reelhold
