// Folder src/update/: self-update and the open-source notices. May include the floors below it;
// never another subsystem.
//
// The updater: finds a newer release in the manifest at the configured endpoint, downloads its
// package (a .tar.gz of the installation folder) and verifies its minisign signature, installs
// it by unpacking it beside the installation folder, checking and flushing what it unpacked and
// exchanging the two folders in one atomic rename, and restarts the application from the new
// folder. The replaced folder stays beside the new one until the next start removes it.
//
// At every moment `lib/reelhold` is a complete version, so a process killed at any step leaves
// an application that starts; what a killed run left beside it (the replaced folder, a half
// unpacked one, a partial download, a manifest's temporary folder) is removed at the next start
// by clean_up_after_updates.
//
// An installation folder is the `lib/reelhold` folder `cmake --install` makes under any prefix
// but /usr (where the system's package manager owns the files), and writable by the user.
//
// Thread safety: an Updater is a plain value; the functions may run from any coroutine. One
// installation at a time is the caller's to ensure (UpdaterConfig::installing).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/runtime.hpp"
#include "update/minisign.hpp"
#include "update/update_manifest.hpp"
#include "update/updater_config.hpp"

namespace reelhold {

// A failure of the updater at one of its steps; the text names no address and no file name of
// the server's.
class UpdaterError : public std::runtime_error {
  public:
    enum class Step { Unavailable, Check, Download, Install };
    UpdaterError(Step step, const std::string& text) : std::runtime_error(text), step_(step) {}
    Step step() const noexcept { return step_; }

  private:
    Step step_;
};

// How far the updater lets a server go. The defaults are the application's; tests shorten them.
struct UpdateLimits {
    std::uint64_t manifest_bytes = std::uint64_t{1} << 20;
    std::chrono::milliseconds manifest_time{std::chrono::seconds(60)};
    // Well above a real release's package.
    std::uint64_t package_bytes = std::uint64_t{1} << 30;
    // A transfer that moves less than this on average over a window of `slow_window` fails.
    std::uint64_t minimum_bytes_per_second = 1024;
    std::chrono::milliseconds slow_window{std::chrono::seconds(60)};
};

// The step a name given to --update-pause-at stands for; nothing for an unknown name.
std::optional<UpdatePause> update_pause_from_name(std::string_view name);

struct Updater {
    std::string current_version;
    std::string endpoint;
    MinisignPublicKey key;
    std::optional<std::filesystem::path> ca_file;
    std::filesystem::path executable;   // the running executable
    std::filesystem::path install_dir;  // the folder that holds it
    UpdateLimits limits;
    UpdatePause pause_at = UpdatePause::None;
};

// Throws UpdaterError (Unavailable) when `executable` is not inside an installation folder the
// user can change, or the configured key is not a minisign public key.
Updater obtain_updater(const UpdaterConfig& config, const std::filesystem::path& executable);

// The release the manifest names when it is newer than the current version; nothing otherwise.
// Throws UpdaterError (Check).
asio::awaitable<std::optional<UpdateRelease>> check_for_update(Runtime& runtime,
                                                               const Updater& updater);

// Called on the download's thread for each piece received: its length and the size the server
// announced, if any.
using ChunkCallback = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Downloads the package into a folder beside the installation folder and verifies it; answers
// its path. Throws UpdaterError (Download); nothing is left behind then.
asio::awaitable<std::filesystem::path> download_update(Runtime& runtime, const Updater& updater,
                                                       const UpdateRelease& release,
                                                       ChunkCallback on_chunk);

// Verifies the package again, unpacks it beside the installation folder, checks what it holds
// (only regular files, folders and symbolic links that stay inside it; the executable a regular
// file), flushes it to disk and exchanges the folders. Throws UpdaterError (Install); the
// installation is then the one that ran before.
asio::awaitable<void> install_update(Runtime& runtime, const Updater& updater,
                                     const UpdateRelease& release,
                                     const std::filesystem::path& package);

// Ends the external programs and replaces the process with the installed executable, given the
// same arguments. Returns only when the exec fails (an UpdaterError, Install).
void restart_application(const Updater& updater);

// Removes what updates leave behind, for the start-up of either executable: beside the running
// executable's installation folder the replaced version, a half unpacked one and a download's
// folder; in the temporary folder the manifest folders of processes that no longer run. Never
// throws.
void clean_up_after_updates(const std::filesystem::path& executable) noexcept;

}  // namespace reelhold
