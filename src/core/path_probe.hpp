// Looks at the file system that change nothing: whether something stands at a name (for the
// searches that pick a free output name), and where an open file lies now.
#pragma once

#include <filesystem>

namespace reelhold {

// True when anything is at `path`, a dangling link included (links are not followed). A look
// that fails counts as nothing there: in a folder that cannot be searched every look fails, and
// a free-name search must still end (the program writing there then reports the real fault).
bool exists_without_following(const std::filesystem::path& path);

// Where the file open as `fd` lies now, as the kernel names it; empty when that is unknown.
std::filesystem::path location_of_descriptor(int fd);

}  // namespace reelhold
