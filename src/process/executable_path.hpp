// Folder src/process/: finding the external programs and running them supervised. May include
// core/, jobs/ (a run stops on a CancelToken).
//
// Where the running executable lies, and the folder its external programs lie in.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

// Throws std::runtime_error with the system's text when /proc/self/exe cannot be read.
std::filesystem::path executable_path();

// The folder that holds the external programs for an executable at `exe`: its parent, or the
// folder above it when the parent is named exactly "deps". Throws std::runtime_error when the
// executable has no parent folder.
std::filesystem::path sidecar_folder_for(const std::filesystem::path& exe);

}  // namespace reelhold
