/*
 * Finds the running executable through the /proc/self/exe link and derives the folder its external
 * programs sit in.
 */
#include "process/executable_path.hpp"

#include <stdexcept>
#include <system_error>

namespace reelhold {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error(ec.message());
    return path;
}

std::filesystem::path sidecar_folder_for(const std::filesystem::path& exe) {
    if (!exe.has_parent_path() || exe.parent_path() == exe) {
        throw std::runtime_error("The app executable has no parent folder");
    }
    auto folder = exe.parent_path();
    // Example: /opt/x/deps/app gives /opt/x, and /opt/x/app gives /opt/x as well.
    if (folder.filename() == "deps" && folder.has_parent_path() && folder.parent_path() != folder) {
        folder = folder.parent_path();
    }
    return folder;
}

}  // namespace reelhold
