// The ffmpeg arguments with which yt-dlp recodes a tall video into HEVC in MP4. macOS has the
// VideoToolbox encoder and hardware decoding; elsewhere ffmpeg's libx265 does the same job in
// software, at the same bit rate and with the same "hvc1" tag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reelhold {

enum class HevcEncoder { VideoToolbox, Libx265 };

// The encoder of the platform this build runs on.
HevcEncoder platform_hevc_encoder();

// The "--ppa" pairs for the VideoConvertor at `megabits` Mbit/s.
std::vector<std::string> hevc_recode_args(std::uint32_t megabits, HevcEncoder encoder);

}  // namespace reelhold
