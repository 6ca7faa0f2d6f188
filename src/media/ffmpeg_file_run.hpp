// One ffmpeg run that writes one new file (a clip, a subtitled copy): run to its end through the
// supervised run, with no time limit and no way to stop it, and never leaving a broken file
// under a name that was free before the run.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.hpp"

namespace reelhold {

struct FfmpegFileRun {
    bool succeeded = false;  // exit code 0
    // ffmpeg's error output, each line followed by a line feed, invalid UTF-8 replaced: the last
    // 64 KiB of it (the supervised run keeps no more), which is all that can help the reader.
    std::string error_output;
};

// Runs the ffmpeg beside the executable with `args`, which write `output`, and waits for its
// end without blocking a thread. Throws AppError (Sidecar) when ffmpeg is missing, cannot be
// started or its end cannot be followed. A run that does not succeed removes the file ffmpeg
// left at `output` when nothing was there before the run; a file that was there (an overwrite)
// stays.
asio::awaitable<FfmpegFileRun> run_ffmpeg_writing(Runtime& runtime, std::vector<std::string> args,
                                                  std::filesystem::path output);

}  // namespace reelhold
