// The parts of a media file's name that new files beside it are named from.
#pragma once

#include <filesystem>
#include <string>

namespace reelhold {

struct MediaName {
    std::filesystem::path folder;  // the parent folder, as it is on disk
    std::string stem;              // the file name without its last dot and what follows it
    std::string extension;         // what follows the last dot, in the file name's letter case
};

// The parts of `file` (a canonical path whose name has an extension). The stem and the
// extension are text with invalid UTF-8 replaced; the folder stays the real one, so a new file
// lands beside the original even when the folder's name is not valid UTF-8.
MediaName media_name_of(const std::filesystem::path& file);

}  // namespace reelhold
