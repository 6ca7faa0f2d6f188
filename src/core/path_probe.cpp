#include "core/path_probe.hpp"

#include <system_error>

namespace reelhold {

bool exists_without_following(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

}  // namespace reelhold
