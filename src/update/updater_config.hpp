// UpdaterConfig: where releases are looked for and the key their packages must be signed with,
// compiled in; the headless runner's test options replace them. Also the one flag that lets a
// single installation run at a time.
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

struct UpdaterConfig {
    std::string current_version{kAppVersion};
    std::string endpoint{kUpdateEndpoint};
    std::string public_key{kUpdatePublicKey};
    std::optional<std::filesystem::path> ca_file;
    std::atomic<bool> installing{false};
};

}  // namespace reelhold
