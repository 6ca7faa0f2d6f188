/*
 * Each removal passes an error code it never reads, so the filesystem overloads that do not throw
 * are used.
 */
#include "core/quiet_removal.hpp"

#include <system_error>

namespace reelhold {

void remove_ignoring_failure(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

void remove_tree_ignoring_failure(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void remove_regular_file_ignoring_failure(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    // symlink_status reports a link as a link, so a link to a regular file stays.
    if (std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular &&
        !ec) {
        std::filesystem::remove(path, ec);
    }
}

}  // namespace reelhold
