// One ffmpeg run that writes one new file (a clip, a subtitled copy). ffmpeg reads the inputs
// the core opened after the path check and writes into a private folder beside the final
// place; only a run that succeeded is renamed onto the final name. A failed run, or a kill of
// the application, never leaves a file under that name, never empties or removes a file that
// was there.
#pragma once

#include <asio.hpp>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "paths/checked_input.hpp"
#include "paths/output_reservation.hpp"

namespace reelhold {

struct FfmpegFileRun {
    bool succeeded = false;        // exit code 0, the file written whole and in place
    std::filesystem::path output;  // where the file went
    // ffmpeg's error output, each line followed by a line feed, invalid UTF-8 replaced, with the
    // names of the handed files put back to the user's own: the last 64 KiB of it (the
    // supervised run keeps no more), which is all that can help the reader.
    std::string error_output;
};

struct FfmpegWrite {
    std::vector<const CheckedInput*> inputs;
    OutputReservation* output = nullptr;  // held for the run; replaced when the name is taken
    bool replace = false;                 // the caller asked to overwrite
    // The next free name when the output's name was taken during the run; empty: the taken
    // name is an error ("<name> already exists").
    std::function<OutputReservation()> next_free;
    // ffmpeg's arguments, given the names under which it reads each input and writes the output.
    std::function<std::vector<std::string>(const std::vector<std::string>& inputs,
                                           const std::string& output)>
        args;
};

// Runs the ffmpeg beside the executable and waits for its end without blocking a thread, with
// no time limit and no way to stop it. Throws AppError: Sidecar when ffmpeg is missing, cannot
// be started or its end cannot be followed; Io when the file cannot be put in place.
asio::awaitable<FfmpegFileRun> run_ffmpeg_writing(Runtime& runtime, FfmpegWrite write);

}  // namespace reelhold
