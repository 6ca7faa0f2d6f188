#include "paths/output_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/text.hpp"

namespace reelhold {

std::filesystem::path default_output_folder() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / "Downloads";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return std::filesystem::path(pw->pw_dir) / "Downloads";
    }
    return "Downloads";
}

std::string path_to_string(const std::filesystem::path& path) {
    return utf8_lossy(path.native());
}

}  // namespace reelhold
