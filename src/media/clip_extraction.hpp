// extract_clip: cuts the stretch between two times out of a downloaded media file into a new
// file beside it (or at a path the caller names), ffmpeg copying the streams as they are. The
// command keeps nothing between calls; several clips may be cut at once, each holding its output
// name while it runs (a named path another clip is writing is waited for). A clip appears under
// its name only when whole, and never replaces its own input, under any name.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {

struct ClipRequest {
    std::string input_path;
    double start_time = 0;
    double end_time = 0;
    std::optional<std::string> output_path;  // none: named after the input, beside it
    bool overwrite = false;
};

struct ClipResult {
    std::string output_path;  // invalid UTF-8 replaced
    double start_time = 0;    // as asked, not rounded
    double end_time = 0;
    double duration = 0;  // end_time - start_time
};

// The answer: outputPath, startTime, endTime, duration, in that order.
nlohmann::ordered_json clip_result_to_json(const ClipResult& result);

// ffmpeg's arguments for a cut of [start, end] of `input` into `output`, both names as ffmpeg
// opens them (their bytes go in behind "file:", whatever they hold). Every video, audio and
// subtitle stream is kept: ffmpeg's own choice would keep one of each kind.
std::vector<std::string> clip_ffmpeg_args(const std::string& input, double start, double end,
                                          bool overwrite, const std::string& output);

// Checks the request (times, input, output), cuts the clip and answers where it went. Throws
// AppError: Internal for bad times or a failed run ("Failed to extract clip: " and ffmpeg's error
// output), Io from the path checks, Sidecar when ffmpeg cannot be run.
asio::awaitable<ClipResult> extract_clip(Runtime& runtime, RootList roots, ClipRequest request);

}  // namespace reelhold
