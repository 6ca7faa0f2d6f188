/*
 * Locates a bundled external program next to the running executable and builds a command for it,
 * turning every failure into the app's sidecar error.
 */
#include "process/sidecar.hpp"

#include <stdexcept>
#include <string>
#include <system_error>

#include "process/executable_path.hpp"
#include "process/sidecar_env.hpp"

namespace reelhold {

std::filesystem::path locate_sidecar(std::string_view name) {
    std::filesystem::path exe;
    try {
        exe = executable_path();
    } catch (const std::exception& e) {
        // The system's own text follows the prefix.
        throw sidecar_error(std::string("Cannot locate the app executable: ") + e.what());
    }
    return locate_sidecar_for(exe, name);
}

std::filesystem::path locate_sidecar_for(const std::filesystem::path& exe, std::string_view name) {
    std::filesystem::path folder;
    try {
        folder = sidecar_folder_for(exe);
    } catch (const std::runtime_error&) {
        throw sidecar_error("The app executable has no parent folder");
    }
    auto path = folder / std::filesystem::path(std::string(name));
    std::error_code ec;
    // Follows symbolic links: the bundle links its programs in.
    if (std::filesystem::is_regular_file(std::filesystem::status(path, ec)) && !ec) return path;
    throw sidecar_error("The bundled " + std::string(name) +
                        " engine is missing. Please reinstall Reelhold.");
}

ProcessCommand sidecar_command(std::string_view name) {
    // No arguments yet; the environment pairs come from sidecar_env().
    ProcessCommand command{locate_sidecar(name), {}, {}};
    command.envs(sidecar_env());
    return command;
}

// Keeps the runner's what() text as the error's text.
AppError sidecar_failure(const ProcessError& error) { return sidecar_error(error.what()); }

}  // namespace reelhold
