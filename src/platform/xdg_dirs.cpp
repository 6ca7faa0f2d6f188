/*
 * Resolves the app's data, config and cache folders from the XDG variables, falling back to
 * folders under home(); resources are the running executable's folder.
 */
#include "platform/xdg_dirs.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "process/executable_path.hpp"

namespace reelhold {

std::filesystem::path XdgDirs::home() const {
    // A non-empty HOME wins; otherwise the user's password-database entry is used, and with
    // neither a DirsError is thrown.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    throw DirsError("no home folder is known");
}

std::filesystem::path XdgDirs::base(const char* variable, const char* fallback) const {
    // Only absolute values count, as the XDG rules say.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home() / fallback;
}

std::filesystem::path XdgDirs::app_data() const {
    // Example: with XDG_DATA_HOME unset or relative and HOME /home/u, this gives
    // /home/u/.local/share followed by the identifier.
    return base("XDG_DATA_HOME", ".local/share") / identifier_;
}

std::filesystem::path XdgDirs::app_config() const {
    return base("XDG_CONFIG_HOME", ".config") / identifier_;
}

std::filesystem::path XdgDirs::app_cache() const {
    return base("XDG_CACHE_HOME", ".cache") / identifier_;
}

std::filesystem::path XdgDirs::resources() const { return executable_path().parent_path(); }

}  // namespace reelhold
