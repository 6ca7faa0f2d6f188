#include "media/subtitle_embedding.hpp"

#include <array>
#include <utility>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "media/ffmpeg_file_run.hpp"
#include "media/media_name.hpp"
#include "paths/checked_input.hpp"
#include "paths/output_reservation.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

AppError embedding_error(std::string detail) {
    return AppError(ErrorKind::Transcription, std::move(detail));
}

}  // namespace

std::optional<std::string_view> subtitle_codec_for_container(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kCodecs = {{
        {"mp4", "mov_text"},
        {"m4v", "mov_text"},
        {"mov", "mov_text"},
        {"mkv", "srt"},
        {"webm", "webvtt"},
    }};
    std::string lower(extension);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& [container, codec] : kCodecs) {
        if (container == lower) return codec;
    }
    return std::nullopt;
}

std::vector<std::string> embed_ffmpeg_args(const std::string& video, const std::string& subtitles,
                                           std::string_view codec, const std::string& output) {
    // Without maps ffmpeg keeps one stream of each kind across both inputs: a video's second
    // audio track would be lost, and so would the new subtitles when the video has some already.
    // The new stream is mapped first among the subtitle streams so that "-c:s:0" converts only
    // it; the video's own subtitle streams are copied as they are, since the container already
    // holds them (ASS would otherwise lose its styling, and a bitmap stream fail the run).
    return {"-hide_banner",
            "-nostdin",
            "-protocol_whitelist",
            "file",
            "-i",
            "file:" + video,
            "-protocol_whitelist",
            "file",
            "-i",
            "file:" + subtitles,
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
            std::string(codec),
            "-n",
            "file:" + output};
}

asio::awaitable<std::string> embed_subtitles(Runtime& runtime, RootList roots,
                                             std::string video_path, std::string subtitle_path) {
    const CheckedInput video = open_existing_file_in_roots(video_path, roots);
    const CheckedInput subtitles = open_existing_file_in_roots(subtitle_path, roots);
    if (!has_allowed_media_extension(video.path) || !has_allowed_media_extension(subtitles.path)) {
        throw embedding_error("Unsupported file type");
    }
    const MediaName name = media_name_of(video.path);
    std::optional<std::string_view> codec = subtitle_codec_for_container(name.extension);
    if (!codec) {
        throw embedding_error("Subtitles can't be embedded in ." + name.extension +
                              " files (use MP4, MOV, MKV or WebM)");
    }

    OutputReservation output =
        reserve_unique_output_path(name.folder, name.stem, "_subtitled", name.extension);
    FfmpegWrite write;
    write.inputs = {&video, &subtitles};
    write.output = &output;
    write.next_free = [&name] {
        return reserve_unique_output_path(name.folder, name.stem, "_subtitled", name.extension);
    };
    write.args = [codec](const std::vector<std::string>& inputs, const std::string& written) {
        return embed_ffmpeg_args(inputs[0], inputs[1], *codec, written);
    };
    FfmpegFileRun run = co_await run_ffmpeg_writing(runtime, std::move(write));
    if (!run.succeeded) throw embedding_error("Failed to embed subtitles: " + run.error_output);
    co_return path_to_string(run.output);
}

}  // namespace reelhold
