// The external programs (yt-dlp, ffmpeg, ffprobe, whisper-cli, deno) that lie beside the
// running executable: the one place that finds them, and the one translation of a failure to
// find or start one into the error the page sees.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/app_error.hpp"
#include "process/process_runner.hpp"

namespace reelhold {

// The program as a regular file (links followed) in the folder of the external programs.
// Throws AppError (Sidecar) when the executable cannot be located or the program is missing.
std::filesystem::path locate_sidecar(std::string_view name);

// The same look-up for an executable at `exe`.
std::filesystem::path locate_sidecar_for(const std::filesystem::path& exe, std::string_view name);

// A command for that program with the environment every external program gets. Throws
// AppError (Sidecar) as locate_sidecar does.
ProcessCommand sidecar_command(std::string_view name);

// A program that could not be started, as the page sees it.
AppError sidecar_failure(const ProcessError& error);

}  // namespace reelhold
