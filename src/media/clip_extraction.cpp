#include "media/clip_extraction.hpp"

#include <sys/stat.h>

#include <utility>

#include "core/app_error.hpp"
#include "core/path_text.hpp"
#include "media/clip_naming.hpp"
#include "media/ffmpeg_file_run.hpp"
#include "media/media_name.hpp"
#include "paths/checked_input.hpp"
#include "paths/output_reservation.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// The open input and the file at `path` are one file on disk, however reached (a hard link
// included).
bool same_file(const CheckedInput& input, const fs::path& path) {
    struct stat sa {};
    struct stat sb {};
    if (::fstat(input.fd.get(), &sa) != 0 || ::stat(path.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The output path the caller named, once the gate lets it through and no other run of this
// process is writing it. A path another run holds is waited for and then checked again, so the
// second of two runs sees the first one's file as the gate would.
asio::awaitable<OutputReservation> reserve_named_output(const std::string& text,
                                                        const RootList& roots, bool overwrite) {
    for (;;) {
        fs::path path = validate_new_output_file(text, roots, overwrite);
        std::optional<OutputReservation> held = try_reserve_output_path(path);
        if (held) co_return std::move(*held);
        co_await wait_for_output_release(path);
    }
}

}  // namespace

nlohmann::ordered_json clip_result_to_json(const ClipResult& result) {
    nlohmann::ordered_json json;
    json["outputPath"] = result.output_path;
    json["startTime"] = result.start_time;
    json["endTime"] = result.end_time;
    json["duration"] = result.duration;
    return json;
}

std::vector<std::string> clip_ffmpeg_args(const std::string& input, double start, double end,
                                          bool overwrite, const std::string& output) {
    return {"-hide_banner",
            "-nostdin",
            "-protocol_whitelist",
            "file",
            "-ss",
            clip_time_text(start),
            "-to",
            clip_time_text(end),
            "-i",
            "file:" + input,
            "-map",
            "0:v?",
            "-map",
            "0:a?",
            "-map",
            "0:s?",
            "-c",
            "copy",
            overwrite ? "-y" : "-n",
            "file:" + output};
}

asio::awaitable<ClipResult> extract_clip(Runtime& runtime, RootList roots, ClipRequest request) {
    check_clip_times(request.start_time, request.end_time);
    const CheckedInput input = open_existing_file_in_roots(request.input_path, roots);
    if (!has_allowed_media_extension(input.path)) {
        throw io_error("Clips can only be made from downloaded media files");
    }

    std::optional<OutputReservation> output;
    std::function<OutputReservation()> next_free;
    const MediaName name = media_name_of(input.path);
    const std::string suffix = clip_name_suffix(request.start_time, request.end_time);
    if (request.output_path) {
        OutputReservation named =
            co_await reserve_named_output(*request.output_path, roots, request.overwrite);
        output.emplace(std::move(named));
        // An overwrite may name the input itself, which the rename would take away.
        if (same_file(input, output->path())) throw io_error("Can't replace that item");
    } else {
        output.emplace(reserve_unique_output_path(name.folder, name.stem, suffix, name.extension));
        next_free = [&name, &suffix] {
            return reserve_unique_output_path(name.folder, name.stem, suffix, name.extension);
        };
    }

    FfmpegWrite write;
    write.inputs = {&input};
    write.output = &*output;
    write.replace = request.overwrite;
    write.next_free = std::move(next_free);
    write.args = [&request](const std::vector<std::string>& inputs, const std::string& written) {
        return clip_ffmpeg_args(inputs[0], request.start_time, request.end_time, request.overwrite,
                                written);
    };
    FfmpegFileRun run = co_await run_ffmpeg_writing(runtime, std::move(write));
    if (!run.succeeded) throw internal_error("Failed to extract clip: " + run.error_output);

    ClipResult result;
    result.output_path = path_to_string(run.output);
    result.start_time = request.start_time;
    result.end_time = request.end_time;
    result.duration = request.end_time - request.start_time;
    co_return result;
}

}  // namespace reelhold
