/*
 * Both probes take failures as error codes, never exceptions, and map them to the answers the
 * header gives.
 */
#include "core/path_probe.hpp"

#include <string>
#include <system_error>

namespace reelhold {

bool exists_without_following(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::symlink_status(path, ec);
    return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::filesystem::path location_of_descriptor(int fd) {
    std::error_code ec;
    std::filesystem::path target =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? std::filesystem::path() : target;
}

}  // namespace reelhold
