/*
 * Chooses the HEVC encoder by build platform and builds yt-dlp's VideoConvertor "--ppa" arguments
 * for it at a given bit rate.
 */
#include "download/hevc_recode.hpp"

namespace reelhold {

HevcEncoder platform_hevc_encoder() {
#if defined(__APPLE__)
    return HevcEncoder::VideoToolbox;
#else
    return HevcEncoder::Libx265;
#endif
}

std::vector<std::string> hevc_recode_args(std::uint32_t megabits, HevcEncoder encoder) {
    const std::string bitrate = "-b:v " + std::to_string(megabits) + "M";
    switch (encoder) {
        case HevcEncoder::VideoToolbox:
            // ffmpeg_i1 adds hardware decoding before the first input; ffmpeg_o sets the encoder
            // before the output.
            return {"--ppa", "VideoConvertor+ffmpeg_i1:-hwaccel videotoolbox", "--ppa",
                    "VideoConvertor+ffmpeg_o:-c:v hevc_videotoolbox -allow_sw 1 " + bitrate +
                        " -tag:v hvc1 -c:a copy"};
        case HevcEncoder::Libx265:
            return {"--ppa",
                    "VideoConvertor+ffmpeg_o:-c:v libx265 " + bitrate + " -tag:v hvc1 -c:a copy"};
    }
    // Reached only for a value outside both enumerators.
    return {};
}

}  // namespace reelhold
