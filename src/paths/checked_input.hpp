// An input file opened once, right after the path gate let its name through. Programs are
// handed this open file (see ProcessCommand::pass_descriptor), never the name again, so a link
// or a FIFO swapped in after the check cannot change what they read.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/unique_fd.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {

struct CheckedInput {
    std::filesystem::path path;  // canonical, as the gate answered it
    UniqueFd fd;                 // read-only, the regular file found at `path`
};

// validate_existing_file_in_roots, then opens the canonical path without following a link at
// its end and without waiting (a FIFO or device would block), and takes only a regular file
// that still lies inside the approved folders. Throws AppError (Io) with the gate's texts: "File
// not found: <text>", "Not a regular file", the outside-folders text; or the system's text.
CheckedInput open_existing_file_in_roots(std::string_view text, const RootList& roots);

}  // namespace reelhold
