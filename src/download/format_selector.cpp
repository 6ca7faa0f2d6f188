#include "download/format_selector.hpp"

#include "core/app_error.hpp"

namespace reelhold {
namespace {

constexpr std::size_t kMaxExpressionBytes = 200;

// What a format expression of the user's own may hold. It reaches yt-dlp as one argument after
// "-f", so the set is kept to what format ids and selectors need.
bool is_expression_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("_+-/[]<>=!.,*").find(c) != std::string_view::npos;
}

bool is_valid_expression(std::string_view choice) {
    if (choice.empty() || choice.size() > kMaxExpressionBytes) return false;
    if (choice.front() == '-') return false;
    for (char c : choice) {
        if (!is_expression_char(c)) return false;
    }
    return true;
}

FormatArgs audio_args(std::string selector, std::string format, bool best_quality) {
    // yt-dlp would delete the file it extracts from even when that file was there before the
    // download (an earlier video of the same name): it keeps it, and the worker removes the
    // source only when this run downloaded it.
    FormatArgs args{std::move(selector),
                    {"--extract-audio", "--audio-format", std::move(format), "--keep-video"}};
    if (best_quality) {
        args.extra_args.push_back("--audio-quality");
        args.extra_args.push_back("0");
    }
    return args;
}

}  // namespace

FormatArgs video_format_args(std::uint32_t height, VideoMode mode, TallVideoRecode recode) {
    const std::string h = std::to_string(height);
    const bool tall = height > 1080;
    FormatArgs args;
    args.selector = "bv*[height<=" + h + "]+ba/b[height<=" + h + "]/b[height<=?" + h + "]";
    args.extra_args = {"-S", "lang,res:" + h + ",fps,vcodec:h264,acodec:aac",
                       "--merge-output-format",
                       tall && mode == VideoMode::KeepStreams ? "mkv" : "mp4/mkv"};
    if (tall && mode == VideoMode::RecodeToMp4) {
        args.extra_args.push_back("--recode-video");
        args.extra_args.push_back("mp4");
        for (auto& arg : tall_video_recode_args(height > 1440 ? 30 : 16, recode)) {
            args.extra_args.push_back(std::move(arg));
        }
    }
    return args;
}

FormatArgs format_selector(std::string_view choice, TallVideoRecode recode) {
    struct Video {
        std::string_view name;
        std::uint32_t height;
        VideoMode mode;
    };
    static constexpr Video kVideo[] = {
        {"best", 4320, VideoMode::RecodeToMp4},  {"2160p", 2160, VideoMode::RecodeToMp4},
        {"1440p", 1440, VideoMode::RecodeToMp4}, {"1080p", 1080, VideoMode::RecodeToMp4},
        {"720p", 720, VideoMode::RecodeToMp4},   {"480p", 480, VideoMode::RecodeToMp4},
        {"360p", 360, VideoMode::RecodeToMp4},   {"2160p-mkv", 2160, VideoMode::KeepStreams},
    };
    for (const auto& video : kVideo) {
        if (choice == video.name) return video_format_args(video.height, video.mode, recode);
    }

    if (choice == "audio-mp3") return audio_args("bestaudio/best", "mp3", true);
    if (choice == "audio-m4a") return audio_args("bestaudio[ext=m4a]/bestaudio/best", "m4a", true);
    if (choice == "audio-wav") return audio_args("bestaudio/best", "wav", false);
    if (choice == "audio-flac") return audio_args("bestaudio/best", "flac", false);
    if (choice == "audio-opus") return audio_args("bestaudio/best", "opus", false);
    constexpr std::string_view kAudio = "audio-";
    if (choice.substr(0, kAudio.size()) == kAudio) {
        throw internal_error("Unknown audio format: " + std::string(choice.substr(kAudio.size())));
    }

    if (!is_valid_expression(choice)) throw internal_error("Invalid format");
    return FormatArgs{std::string(choice), {}};
}

bool is_audio_choice(std::string_view choice) { return choice.rfind("audio-", 0) == 0; }

}  // namespace reelhold
