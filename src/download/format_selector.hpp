// Format choices: the thirteen presets the page offers, and format expressions of the user's own
// (a format id from the page's metadata, alone or with "+bestaudio"), turned into yt-dlp's "-f"
// value and the arguments that go with it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "download/tall_video_recode.hpp"

namespace reelhold {

struct FormatArgs {
    std::string selector;                 // the value after "-f"
    std::vector<std::string> extra_args;  // placed after the ffmpeg location

    bool operator==(const FormatArgs&) const = default;
};

// How a video capped above 1080 lines is finished: kept as it comes (merged into MKV), or
// recoded into MP4 (see tall_video_recode.hpp). At or below 1080 lines both give the same
// arguments.
enum class VideoMode { KeepStreams, RecodeToMp4 };

FormatArgs video_format_args(std::uint32_t height, VideoMode mode,
                             TallVideoRecode recode = platform_tall_video_recode());

// Throws AppError (Internal): "Unknown audio format: <name>" or "Invalid format".
// True for the choices that extract audio from what they download ("audio-mp3" and the like).
bool is_audio_choice(std::string_view choice);

FormatArgs format_selector(std::string_view choice,
                           TallVideoRecode recode = platform_tall_video_recode());

}  // namespace reelhold
