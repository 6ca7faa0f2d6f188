// AllowedRoots: the approved folders (canonical paths, in order of approval) and the location of
// approved-folders.json, each behind its own lock. The list only grows.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

namespace reelhold {

class AllowedRoots {
public:
    AllowedRoots() = default;
    explicit AllowedRoots(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    std::vector<std::filesystem::path> approved_roots_snapshot() const {
        std::lock_guard lock(roots_mutex_);
        return roots_;
    }
    std::optional<std::filesystem::path> file() const {
        std::lock_guard lock(file_mutex_);
        return file_;
    }

    // Locks are public to the path gate and the setup step, which take them in the order
    // roots, then file.
    mutable std::mutex roots_mutex_;
    std::vector<std::filesystem::path> roots_;
    mutable std::mutex file_mutex_;
    std::optional<std::filesystem::path> file_;
};

// The start-up list: the canonical Downloads folder when it exists as a folder, else nothing.
std::vector<std::filesystem::path> initial_roots();

}  // namespace reelhold
