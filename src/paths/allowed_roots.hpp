// AllowedRoots: the approved folders (canonical paths, in order of approval) and the location of
// approved-folders.json, each behind its own lock. The list only grows: the start-up Downloads
// folder, the folders of the file at setup, then one entry per approval. A sorted set of the
// same paths sits beside the list, under the same lock, so telling whether a folder is approved
// already costs a lookup rather than a scan of a list that may be long. Where both locks are
// needed they are taken roots first, then file.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reelhold {

class AllowedRoots {
  public:
    AllowedRoots() = default;
    explicit AllowedRoots(std::vector<std::filesystem::path> roots)
        : roots_(std::move(roots)), listed_(roots_.begin(), roots_.end()) {}

    std::vector<std::filesystem::path> approved_roots_snapshot() const;
    std::optional<std::filesystem::path> file() const;

    // Setup: appends each listed folder that exists (links followed), in canonical form, unless
    // it is already approved. An entry holding a NUL byte names no folder and is skipped. The
    // roots lock is held while the entries are tested on disk.
    void add_listed_folders(const std::vector<std::string>& entries);

    // Setup: where approvals are stored from now on. `keep_aside` marks a file that exists but
    // could not be read; the next approval moves it aside instead of writing over it.
    void set_file(std::filesystem::path file, bool keep_aside = false);

    // Appends a canonical folder unless it is already listed, and stores the whole list when the
    // file is known. Storage failures are dropped: the approval then holds for this run only.
    void add_and_store(const std::filesystem::path& canonical);

  private:
    // Appends `canonical` unless it is listed already; answers whether it did.
    bool append_locked(const std::filesystem::path& canonical);
    void store_locked();
    bool move_unreadable_aside_locked();

    mutable std::mutex roots_mutex_;
    std::vector<std::filesystem::path> roots_;
    std::set<std::filesystem::path> listed_;  // the paths of roots_; guarded by roots_mutex_
    mutable std::mutex file_mutex_;
    std::optional<std::filesystem::path> file_;
    bool keep_aside_ = false;  // guarded by file_mutex_
};

class Dirs;

// The start-up list: the canonical Downloads folder in the home folder `dirs` names when it
// exists as a folder, else nothing.
std::vector<std::filesystem::path> initial_roots(const Dirs& dirs);

// Approves a folder the user chose (or the default Downloads folder): it must exist as a folder,
// and a text holding a NUL byte names none. Answers its canonical path; throws AppError
// (SettingsError) "That folder doesn't exist".
std::filesystem::path approve_folder(AllowedRoots& roots, std::string_view text);

}  // namespace reelhold
