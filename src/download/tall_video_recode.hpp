// How yt-dlp's VideoConvertor turns a video taller than 1080 lines into MP4. macOS has the
// VideoToolbox encoder and hardware decoding, so there the video is recoded into HEVC. Elsewhere
// the streams are copied into MP4 as they are: VP9, AV1, H.264 and HEVC video and Opus or AAC
// audio all fit, so the file keeps its original quality and the step takes seconds, where a
// software HEVC encode of 4K runs for minutes to an hour at full CPU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reelhold {

enum class TallVideoRecode { HevcVideoToolbox, StreamCopy };

// The recode of the platform this build runs on.
TallVideoRecode platform_tall_video_recode();

// The "--ppa" pairs for the VideoConvertor. `megabits` is the HEVC bit rate in Mbit/s; a stream
// copy has none and ignores it.
std::vector<std::string> tall_video_recode_args(std::uint32_t megabits, TallVideoRecode recode);

}  // namespace reelhold
