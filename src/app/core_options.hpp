// What a run of the core may be given in place of its compiled defaults. The desktop app gives
// nothing; the headless runner fills these from its test options, so tests reach servers of
// their own on this machine. Never read from settings or the environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "update/updater_config.hpp"

namespace reelhold {

struct CoreOptions {
    // The certificate authorities every HTTPS request of the core trusts, in place of the
    // system's bundle.
    std::optional<std::filesystem::path> ca_file;
    // Replaces the model host's base address; the pinned revision is still appended to it.
    std::optional<std::string> model_base;
    // A model name -> its size in bytes and SHA-256 (lower-case hex), replacing that table row's.
    std::map<std::string, std::pair<std::uint64_t, std::string>> models;
    // Replaces the model download's stall limit.
    std::optional<std::uint32_t> model_stall_seconds;
    // Replace the updater's manifest address and its minisign public key (base64 of the key file).
    std::optional<std::string> update_endpoint;
    std::optional<std::string> update_pubkey;
    // Makes the updater stop the process (SIGSTOP) at this step, for a test to kill it there.
    UpdatePause update_pause_at = UpdatePause::None;
    // Replace the AI-notes addresses: the Messages endpoint of the own-key road, and the hosted
    // service's base (scheme, host and port, no trailing slash; "/extSummarize" is appended).
    std::optional<std::string> messages_endpoint;
    std::optional<std::string> notes_service_base;
    // Replace the own-key road's wait for the reply's head and its silence limit on the body.
    std::optional<std::uint32_t> messages_head_seconds;
    std::optional<std::uint32_t> messages_stall_seconds;
    // Replaces the hosted AI-notes service's total time limit per request.
    std::optional<std::uint32_t> notes_service_timeout_seconds;
};

}  // namespace reelhold
