// AllowedRoots: the approved folders (canonical paths, in order of approval) and the location of
// approved-folders.json, each behind its own lock. The list only grows: the start-up Downloads
// folder, the folders of the file at setup, then one entry per approval. Where both locks are
// needed they are taken roots first, then file.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelhold {

class AllowedRoots {
  public:
    AllowedRoots() = default;
    explicit AllowedRoots(std::vector<std::filesystem::path> roots) : roots_(std::move(roots)) {}

    std::vector<std::filesystem::path> approved_roots_snapshot() const;
    std::optional<std::filesystem::path> file() const;

    // Setup: appends each listed folder that exists (links followed), in canonical form, unless
    // it is already approved. The roots lock is held while the entries are tested on disk.
    void add_listed_folders(const std::vector<std::string>& entries);

    // Setup: where approvals are stored from now on. `keep_aside` marks a file that exists but
    // could not be read; the next approval moves it aside instead of writing over it.
    void set_file(std::filesystem::path file, bool keep_aside = false);

    // Appends a canonical folder unless it is already listed, and stores the whole list when the
    // file is known. Storage failures are dropped: the approval then holds for this run only.
    void add_and_store(const std::filesystem::path& canonical);

  private:
    bool contains_locked(const std::filesystem::path& canonical) const;
    void store_locked();
    bool move_unreadable_aside_locked();

    mutable std::mutex roots_mutex_;
    std::vector<std::filesystem::path> roots_;
    mutable std::mutex file_mutex_;
    std::optional<std::filesystem::path> file_;
    bool keep_aside_ = false;  // guarded by file_mutex_
};

// The start-up list: the canonical Downloads folder when it exists as a folder, else nothing.
std::vector<std::filesystem::path> initial_roots();

// Approves a folder the user chose (or the default Downloads folder): it must exist as a folder.
// Answers its canonical path; throws AppError (SettingsError) "That folder doesn't exist".
std::filesystem::path approve_folder(AllowedRoots& roots, std::string_view text);

}  // namespace reelhold
