#include "paths/output_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/app_error.hpp"
#include "core/text.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/path_gate.hpp"
#include "settings/settings_store.hpp"

namespace reelhold {

std::filesystem::path default_output_folder() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / "Downloads";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) {
        return std::filesystem::path(pw->pw_dir) / "Downloads";
    }
    return "Downloads";
}

std::string path_to_string(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path resolve_output_folder(const SettingsStore& store, AllowedRoots& roots) {
    const Settings settings = store.settings_get();
    try {
        return validate_folder_in_roots(settings.output_folder, roots.approved_roots_snapshot());
    } catch (const AppError&) {
        // An unusable setting only means the default folder is used.
    }
    const std::filesystem::path folder = default_output_folder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw io_error(ec.message());
    return approve_folder(roots, folder.native());
}

}  // namespace reelhold
