// UpdaterConfig: where releases are looked for and the key their packages must be signed with,
// compiled in; the headless runner's test options replace them (and can make the updater stop
// itself at a step). Also the one flag that lets a single installation run at a time.
//
// Thread safety: the settings are fixed after start-up; `installing` is atomic.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelhold {

inline constexpr std::string_view kAppVersion = "0.2.0";
inline constexpr std::string_view kUpdateEndpoint = "https://reelhold.tarnfield.com/latest.json";
// The base64 text of the release key's minisign public-key file. Its secret half is kept off the
// repository, with whoever signs the releases (see scripts/release).
inline constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNzA3MzczOEFERjJDOTZGOApSV1Q0bGl6Zmlu"
    "TnpjTjJ0R1MwUUtra29KUXJkZXNuZWwzOXJ2VVZvUzBTaCtqdFpVNjl4VUpKRwo=";

// The steps at which a test can have the process stop itself (SIGSTOP), to kill it there.
enum class UpdatePause {
    None,
    Check,      // the manifest is fetched, its temporary folder still there
    Download,   // the first piece of the package is written
    Unpack,     // the package is unpacked beside the installation folder
    Exchange,   // just before the folders are exchanged
    Exchanged,  // just after, before the restart
};

struct UpdaterConfig {
    std::string current_version{kAppVersion};
    std::string endpoint{kUpdateEndpoint};
    std::string public_key{kUpdatePublicKey};
    std::optional<std::filesystem::path> ca_file;
    UpdatePause pause_at = UpdatePause::None;
    std::atomic<bool> installing{false};
};

}  // namespace reelhold
