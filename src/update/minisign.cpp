/*
 * Verifies a package against a minisign signature with libsodium. A public key is parsed from its
 * bare base64 key line or from the whole key file given as base64. verify_minisign checks the
 * signature file's layout, its key id, the Ed25519 signature over the package's BLAKE2b-512 hash,
 * and the global signature over that signature plus the trusted comment, then answers the comment
 * for a version check.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <fstream>
#include <vector>

namespace reelhold {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

void ensure_sodium() {
    if (sodium_init() < 0) throw MinisignError("the signature library cannot start");
}

// The buffer is as long as the text, which decoded base64 never exceeds; every character must be
// consumed, so trailing text rejects the input.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    std::vector<std::uint8_t> out(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return line;
}

// Splits on "\n" only and trims trailing CR and spaces from each line; a final newline adds no
// empty line, but blank lines in between stay as empty entries.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        lines.push_back(trim_line(text.substr(0, end)));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<MinisignPublicKey> key_from_line(std::string_view line) {
    auto bytes = decode_base64(line);
    // 42 bytes are the two tag bytes, the 8-byte key id and the 32-byte public key, copied out
    // below in that order.
    if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
        return std::nullopt;
    }
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::array<std::uint8_t, crypto_generichash_BYTES_MAX> blake2b_512(
    const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw MinisignError("the package cannot be read");
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // Reads 64 KiB at a time; the last short read still sets gcount, and only bad() separates a
    // read error from the normal end of file.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto got = in.gcount();
        if (got > 0) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(got));
        }
    }
    if (in.bad()) throw MinisignError("the package cannot be read");
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return hash;
}

}  // namespace

std::optional<MinisignPublicKey> parse_minisign_public_key(std::string_view base64) {
    if (sodium_init() < 0) return std::nullopt;
    if (auto key = key_from_line(base64)) return key;
    // The whole key file: its last non-empty line is the key line.
    auto file = decode_base64(base64);
    if (!file) return std::nullopt;
    auto lines =
        lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    // Trailing empty lines are dropped first, so the file must hold exactly the comment line and
    // the key line.
    if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) return std::nullopt;
    return key_from_line(lines[1]);
}

std::string verify_minisign(const MinisignPublicKey& key, std::string_view signature_file,
                            const std::filesystem::path& file) {
    ensure_sodium();
    auto lines = lines_of(signature_file);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with(kTrustedPrefix)) {
        throw MinisignError("the signature is not in the minisign form");
    }
    auto signature = decode_base64(lines[1]);
    // 74 bytes are two tag bytes, the 8-byte key id at offset 2 and the 64-byte signature at
    // offset 10, which sig points to below.
    if (!signature || signature->size() != 74) {
        throw MinisignError("the signature is not in the minisign form");
    }
    if ((*signature)[0] != 'E' || (*signature)[1] != 'D') {
        throw MinisignError("the signature is not of a hashed file");
    }
    // The key id is compared before the package is read, so a signature from another key fails
    // without hashing the file.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
        throw MinisignError("the signature was made with another key");
    }
    const unsigned char* sig = signature->data() + 10;
    auto hash = blake2b_512(file);
    if (crypto_sign_verify_detached(sig, hash.data(), hash.size(), key.key.data()) != 0) {
        throw MinisignError("the signature does not match the package");
    }

    std::string trusted(lines[2].substr(kTrustedPrefix.size()));
    auto global = decode_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        throw MinisignError("the signature is not in the minisign form");
    }
    // The global signature covers the file signature followed by the trusted comment, so an
    // altered comment, or one paired with another signature, fails here.
    std::vector<std::uint8_t> signed_text(sig, sig + crypto_sign_BYTES);
    signed_text.insert(signed_text.end(), trusted.begin(), trusted.end());
    if (crypto_sign_verify_detached(global->data(), signed_text.data(), signed_text.size(),
                                    key.key.data()) != 0) {
        throw MinisignError("the signature's trusted comment does not verify");
    }
    return trusted;
}

// Splits on spaces and tabs and compares whole tokens: for version "1.2.0", "file:pkg
// version:1.2.0" matches but "version:1.2.0-beta" does not.
bool trusted_comment_names_version(std::string_view trusted_comment, std::string_view version) {
    std::string wanted = "version:" + std::string(version);
    while (!trusted_comment.empty()) {
        auto start = trusted_comment.find_first_not_of(" \t");
        if (start == std::string_view::npos) break;
        trusted_comment.remove_prefix(start);
        auto end = trusted_comment.find_first_of(" \t");
        if (trusted_comment.substr(0, end) == wanted) return true;
        if (end == std::string_view::npos) break;
        trusted_comment.remove_prefix(end);
    }
    return false;
}

}  // namespace reelhold
