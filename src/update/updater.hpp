// Folder src/update/: self-update and the open-source notices. May include the floors below it;
// never another subsystem.
//
// The updater: finds a newer release in the manifest at the configured endpoint, downloads its
// package (a .tar.gz of the installation folder) and verifies its minisign signature, installs
// it by unpacking it beside the installation folder and swapping the two by rename, and restarts
// the application from the new folder. The replaced folder stays beside the new one until the
// next start removes it.
//
// An installation folder is the `lib/reelhold` folder `cmake --install` makes, outside /usr
// (where the system's package manager owns the files), and writable by the user.
//
// Thread safety: an Updater is a plain value; the functions may run from any coroutine. One
// installation at a time is the caller's to ensure (UpdaterConfig::installing).
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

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

struct Updater {
    std::string current_version;
    std::string endpoint;
    MinisignPublicKey key;
    std::optional<std::filesystem::path> ca_file;
    std::filesystem::path executable;   // the running executable
    std::filesystem::path install_dir;  // the folder that holds it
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

// Verifies the package again, unpacks it beside the installation folder, checks that it holds
// the executable and swaps the folders. Throws UpdaterError (Install); the installation is then
// the one that ran before.
asio::awaitable<void> install_update(Runtime& runtime, const Updater& updater,
                                     const UpdateRelease& release,
                                     const std::filesystem::path& package);

// Ends the external programs and replaces the process with the installed executable, given the
// same arguments. Returns only when the exec fails (an UpdaterError, Install).
void restart_application(const Updater& updater);

// Removes the folder an earlier installation replaced, when the running executable has one beside
// its folder. Never throws.
void remove_replaced_installation(const std::filesystem::path& executable) noexcept;

}  // namespace reelhold
