/*
 * Chooses the download folder: the outputFolder setting when the gate accepts it against a
 * snapshot of the approved folders, otherwise the default Downloads folder, which is created when
 * missing and then approved.
 */
#include "paths/output_folder.hpp"

#include "core/app_error.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/path_gate.hpp"
#include "platform/dirs.hpp"

namespace reelhold {

std::filesystem::path default_output_folder(const Dirs& dirs) {
    try {
        return dirs.home() / "Downloads";
    } catch (const DirsError&) {
        return "Downloads";
    }
}

std::filesystem::path resolve_output_folder(std::string_view setting, AllowedRoots& roots,
                                            const Dirs& dirs) {
    try {
        return validate_folder_in_roots(setting, roots.approved_roots_snapshot());
    } catch (const AppError&) {
        // An unusable setting only means the default folder is used.
    }
    const std::filesystem::path folder = default_output_folder(dirs);
    std::error_code ec;
    // With no home folder this is the relative "Downloads", so it is created under the current
    // working directory.
    std::filesystem::create_directories(folder, ec);
    if (ec) throw io_error(ec.message());
    return approve_folder(roots, folder.native());
}

}  // namespace reelhold
