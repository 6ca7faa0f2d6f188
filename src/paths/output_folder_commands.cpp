/*
 * Registers two commands: one awaits the folder picker and approves what was chosen, the other
 * reports free space for any existing path without the path gate.
 */
#include "paths/output_folder_commands.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <memory>
#include <string>

#include "core/path_text.hpp"
#include "dispatch/dispatcher.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/path_gate.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using Picked = std::optional<std::filesystem::path>;

// Shows the folder picker and resumes the calling task, on its own executor, with the answer.
asio::awaitable<Picked> ask_for_folder(FolderPicker& picker) {
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Picked)>(
        [&picker](auto handler) {
            using Handler = decltype(handler);
            // Kept in a shared_ptr so the picker's callback and the task posted from it can both
            // capture the handler by copy.
            auto shared = std::make_shared<Handler>(std::move(handler));
            picker.pick_folder([shared](Picked picked) {
                auto executor = asio::get_associated_executor(*shared);
                asio::post(executor, [shared, picked = std::move(picked)]() mutable {
                    (*shared)(std::move(picked));
                });
            });
        },
        asio::use_awaitable);
}

}  // namespace

std::uint64_t check_disk_space(std::string_view path) {
    const std::string text(path);
    // The system would read the text only up to a NUL byte and answer for another path.
    struct stat info {};
    // stat comes first so that a missing path gets its own message and not the statvfs one.
    if (text.find('\0') != std::string::npos || ::stat(text.c_str(), &info) != 0) {
        throw settings_error("Path does not exist: " + text);
    }
    struct statvfs fs {};
    if (::statvfs(text.c_str(), &fs) != 0) throw settings_error("Failed to check disk space");
    // Both factors are widened to 64 bits before multiplying; for example 1,000,000 available
    // blocks of 4096 bytes answer 4,096,000,000.
    return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

void register_output_folder_commands(CommandTable& table) {
    table.add("pick_output_folder", [](Invocation& call) -> asio::awaitable<Json> {
        auto roots = call.state<AllowedRoots>("roots");
        Picked picked = co_await ask_for_folder(call.app().folder_picker);
        // A dismissed picker answers JSON null; approve_folder can still throw when the chosen
        // folder no longer exists.
        if (!picked) co_return nullptr;
        co_return path_to_string(approve_folder(*roots, picked->native()));
    });
    table.add("check_disk_space", [](Invocation& call) -> asio::awaitable<Json> {
        auto path = call.text("path");
        co_return check_disk_space(path);
    });
}

}  // namespace reelhold
