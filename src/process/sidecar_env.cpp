/*
 * Builds the extra environment for external programs, including a certificate bundle path that is
 * probed from fixed system locations.
 */
#include "process/sidecar_env.hpp"

#include <array>
#include <filesystem>

namespace reelhold {

std::string ca_bundle_path() {
    static const std::array<const char*, 4> candidates = {
        "/etc/ssl/cert.pem",                   // macOS and some BSD-style layouts
        "/etc/ssl/certs/ca-certificates.crt",  // Debian, Ubuntu
        "/etc/pki/tls/certs/ca-bundle.crt",    // Fedora, RHEL
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    };
    // Candidates are tried in order and the first regular file wins; the error_code overload makes
    // an unreadable location count as absent instead of throwing.
    for (const char* candidate : candidates) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    // When no candidate exists, the first path is still returned, so SSL_CERT_FILE is always set.
    return candidates[0];
}

EnvPairs sidecar_env() {
    return {
        {"PYTHONIOENCODING", "utf-8"},
        {"PYTHONUTF8", "1"},
        {"SSL_CERT_FILE", ca_bundle_path()},
    };
}

}  // namespace reelhold
