// Minisign signatures (Ed25519 over the BLAKE2b-512 hash of a file), verified with libsodium.
// A public key is the base64 text of the whole key file (a comment line and the key line) or of
// its key line alone: "Ed", an 8-byte key id and the 32-byte Ed25519 key. A signature file is an
// untrusted comment line, the base64 of "ED" + key id + the 64-byte signature of the file's hash,
// a "trusted comment: " line and the base64 of the signature over (signature ‖ trusted comment).
// The legacy form that signs the file itself ("Ed") is refused.
//
// Thread safety: pure functions on their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reelhold {

class MinisignError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Nothing when the text is not a minisign Ed25519 public key in either base64 form.
std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64);

// Verifies `signature_file` (the .minisig text) for the file at `file`: the key id, the
// signature of the file's hash, then the global signature over the trusted comment. Answers the
// trusted comment; throws MinisignError with a text for people (no path in it).
std::string verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                            const std::filesystem::path& file);

// True when one of the trusted comment's space-separated words is "version:" + `version`.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version);

}  // namespace reelhold
