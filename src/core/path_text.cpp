/*
 * Takes the path's native bytes unconverted and repairs them with utf8_lossy.
 */
#include "core/path_text.hpp"

#include "core/text.hpp"

namespace reelhold {

std::string path_to_string(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

}  // namespace reelhold
