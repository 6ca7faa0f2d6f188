// Removals whose failure the caller can do nothing about: clearing away a partial download, a
// scratch folder, an output a failed program left. Each one ignores every failure and never
// throws; its name says what it may remove.
#pragma once

#include <filesystem>

namespace reelhold {

// Whatever stands at `path` (a file, a link itself, an empty folder); a failure leaves it.
void remove_ignoring_failure(const std::filesystem::path& path) noexcept;

// `path` and everything under it; a failure leaves what could not be removed.
void remove_tree_ignoring_failure(const std::filesystem::path& path) noexcept;

// A regular file only (never a link, a folder or anything else); a failure leaves it.
void remove_regular_file_ignoring_failure(const std::filesystem::path& path) noexcept;

}  // namespace reelhold
