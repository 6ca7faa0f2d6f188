// embed_subtitles: writes a copy of a downloaded video with a subtitle file added as a subtitle
// stream in the format the video's container takes. The video's own streams (every video and
// audio stream and the subtitle streams it already has) are copied unchanged; the new file lies
// beside the video as "<stem>_subtitled.<extension>", never replacing anything, and appears
// under that name only when whole.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {

// The subtitle codec ffmpeg writes into a container, by the video's extension (ASCII letters
// compared lower-cased): mp4, m4v, mov "mov_text"; mkv "srt"; webm "webvtt"; others none.
std::optional<std::string_view> subtitle_codec_for_container(std::string_view extension);

// ffmpeg's arguments, the names as ffmpeg opens them: both inputs behind "-protocol_whitelist
// file" and "file:", every video,
// audio and subtitle stream of the video plus the first subtitle stream of the subtitle file,
// all copied except the new stream, which is written with `codec`; never replacing a file.
std::vector<std::string> embed_ffmpeg_args(const std::string& video, const std::string& subtitles,
                                           std::string_view codec, const std::string& output);

// Checks both files and the container, writes the subtitled copy and answers its path (invalid
// UTF-8 replaced). Throws AppError: Io from the path checks, Transcription for files it cannot
// take or a failed run ("Failed to embed subtitles: " and ffmpeg's error output), Sidecar when
// ffmpeg cannot be run.
asio::awaitable<std::string> embed_subtitles(Runtime& runtime, RootList roots,
                                             std::string video_path, std::string subtitle_path);

}  // namespace reelhold
