/*
 * Keeps the folders the user approved, as canonical directory paths. roots_mutex_ guards the
 * ordered list and a set of the same paths, which catches duplicates. file_mutex_ guards the list
 * file's path and the keep-aside flag. An approval resolves the path, appends it when it is new,
 * and rewrites the file through a temporary. The first rewrite moves a file that could not be read
 * aside.
 */
#include "paths/allowed_roots.hpp"

#include "core/app_error.hpp"
#include "paths/approved_folders_file.hpp"
#include "paths/file_io.hpp"
#include "paths/output_folder.hpp"

namespace reelhold {
namespace fs = std::filesystem;
namespace {

// Any filesystem error, a non-directory or an embedded NUL gives nullopt. Callers treat all of
// these alike as a folder that is not there.
std::optional<fs::path> canonical_folder(const fs::path& path) {
    // The system reads a path up to its first NUL: "/x/A\0junk" would be taken for /x/A.
    if (path.native().find('\0') != std::string::npos) return std::nullopt;
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    if (!fs::is_directory(fs::status(canonical, ec)) || ec) return std::nullopt;
    return canonical;
}

}  // namespace

// Returns a copy, so callers can walk the list without holding the lock.
std::vector<fs::path> AllowedRoots::approved_roots_snapshot() const {
    std::lock_guard lock(roots_mutex_);
    return roots_;
}

std::optional<fs::path> AllowedRoots::file() const {
    std::lock_guard lock(file_mutex_);
    return file_;
}

// Entries that do not resolve to an existing folder are skipped silently. Nothing is written to
// the file here.
void AllowedRoots::add_listed_folders(const std::vector<std::string>& entries) {
    std::lock_guard lock(roots_mutex_);
    for (const auto& entry : entries) {
        auto canonical = canonical_folder(entry);
        if (canonical) append_locked(*canonical);
    }
}

void AllowedRoots::set_file(fs::path file, bool keep_aside) {
    std::lock_guard lock(file_mutex_);
    file_ = std::move(file);
    keep_aside_ = keep_aside;
}

// Takes roots_mutex_ before file_mutex_. A folder that is already listed writes nothing. The file
// is written only once set_file has named one.
void AllowedRoots::add_and_store(const fs::path& canonical) {
    std::lock_guard roots_lock(roots_mutex_);
    if (!append_locked(canonical)) return;
    std::lock_guard file_lock(file_mutex_);
    if (file_) store_locked();
}

// The caller holds roots_mutex_. Returns whether the path was new.
bool AllowedRoots::append_locked(const fs::path& canonical) {
    auto [at, added] = listed_.insert(canonical);
    if (!added) return false;
    try {
        roots_.push_back(canonical);
    } catch (...) {
        listed_.erase(at);  // the set and the list hold the same paths, always
        throw;
    }
    return true;
}

void AllowedRoots::store_locked() {
    std::error_code ec;
    // Errors are ignored here.
    fs::create_directories(file_->parent_path(), ec);
    // A list we could not read at start may still hold approvals the user made: keep it.
    if (keep_aside_ && !move_unreadable_aside_locked()) return;
    // "/x/approved" gives "/x/approved.tmp".
    fs::path temporary = *file_;
    temporary += ".tmp";
    try {
        replace_file_contents(*file_, temporary, format_approved_folders(roots_));
    } catch (const std::system_error&) {
        // The approval stays in force for this run.
    }
}

// Tries .unreadable, then .unreadable.2 up to .unreadable.999. Returns false when the rename fails
// or every name is taken, and store_locked then writes nothing.
bool AllowedRoots::move_unreadable_aside_locked() {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(*file_, ec))) {
        keep_aside_ = false;  // gone already: nothing left to keep
        return true;
    }
    for (int n = 1; n < 1000; ++n) {
        fs::path aside = *file_;
        aside += n == 1 ? std::string(".unreadable") : ".unreadable." + std::to_string(n);
        if (fs::exists(fs::symlink_status(aside, ec))) continue;
        fs::rename(*file_, aside, ec);
        if (ec) return false;
        keep_aside_ = false;
        return true;
    }
    return false;
}

// The default output folder is the only initial root, and there is none when it does not exist.
std::vector<fs::path> initial_roots(const Dirs& dirs) {
    auto canonical = canonical_folder(default_output_folder(dirs));
    if (!canonical) return {};
    return {*canonical};
}

fs::path approve_folder(AllowedRoots& roots, std::string_view text) {
    // A missing folder throws before anything changes.
    auto canonical = canonical_folder(fs::path(std::string(text)));
    if (!canonical) throw settings_error("That folder doesn't exist");
    roots.add_and_store(*canonical);
    return *canonical;
}

}  // namespace reelhold
