// Finds an external program (ffmpeg, deno) beside the running executable, as a regular file.
#pragma once

#include <filesystem>
#include <string_view>

namespace reelhold {

// Throws AppError (Sidecar) when the executable cannot be located or the program is missing.
std::filesystem::path locate_sidecar(std::string_view name);

// The same look-up for an executable at `exe`.
std::filesystem::path locate_sidecar_for(const std::filesystem::path& exe, std::string_view name);

}  // namespace reelhold
