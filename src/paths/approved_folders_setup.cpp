/*
 * Reads approved-folders.json once at start-up and adds the folders it lists. It then tells
 * AllowedRoots where later approvals are stored, and whether the file now there must be moved
 * aside before the first write.
 */
#include "paths/approved_folders_setup.hpp"

#include <cerrno>

#include "core/text.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/approved_folders_file.hpp"
#include "paths/file_io.hpp"
#include "platform/dirs.hpp"

namespace reelhold {

void load_approved_folders_at_setup(AllowedRoots& roots, const Dirs& dirs) {
    std::filesystem::path data;
    try {
        data = dirs.app_data();
    } catch (const DirsError&) {
        return;  // approvals of this run then live in memory only
    }
    const std::filesystem::path file = data / "approved-folders.json";

    bool unreadable = false;
    std::error_code ec;
    auto text = read_whole_file(file, ec);
    if (!text) {
        // A missing file is the normal first start and not unreadable, so the first approval just
        // creates it; any other read error marks the file unreadable.
        unreadable = ec != std::errc::no_such_file_or_directory;
    } else if (auto entries = is_valid_utf8(*text) ? parse_approved_folders(*text) : std::nullopt) {
        roots.add_listed_folders(*entries);
    } else {
        unreadable = true;
    }
    roots.set_file(file, unreadable);
}

}  // namespace reelhold
