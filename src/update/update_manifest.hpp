// The update manifest "latest.json":
//   {"version": "0.3.0", "notes": "…", "pub_date": "2026-01-15T09:30:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://…", "signature": "<base64 of .minisig>"}}}
// "notes" and "pub_date" may be missing or null.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelhold {

inline constexpr std::string_view kUpdatePlatform = "linux-x86_64";

struct UpdateRelease {
    std::string version;
    std::optional<std::string> date;  // already in the dialog's form (see release_date.hpp)
    std::optional<std::string> notes;
    std::string url;
    std::string signature;  // the .minisig file's text
};

class ManifestError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Throws ManifestError with a text that names the fault but no address.
UpdateRelease parse_update_manifest(std::string_view text,
                                    std::string_view platform = kUpdatePlatform);

}  // namespace reelhold
