// The sound a transcription job has ffmpeg write into the cache ("transcribe/<job id>.wav"). A
// running job holds a lock on its file, so that what a killed run left behind can be told from
// what a live job is writing, in this process or another: the start-up removes only files that
// nobody holds.
#pragma once

#include <filesystem>

#include "core/unique_fd.hpp"

namespace reelhold {

// The cache folder's "transcribe" folder, where the jobs' audio goes.
std::filesystem::path temporary_audio_folder(const std::filesystem::path& cache);

// Creates the job's audio file, empty, and locks it for as long as the answer is kept open.
// Throws std::system_error.
UniqueFd hold_temporary_audio(const std::filesystem::path& path);

// Removes every ".wav" in `folder` that no job holds; failures are ignored.
void remove_leftover_audio(const std::filesystem::path& folder) noexcept;

}  // namespace reelhold
