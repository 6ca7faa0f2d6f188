// The environment every external program runs with, on top of the inherited one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace reelhold {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

EnvPairs sidecar_env();

// The first CA bundle that exists here; Python's TLS in yt-dlp reads it from SSL_CERT_FILE.
std::string ca_bundle_path();

}  // namespace reelhold
