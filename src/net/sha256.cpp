/*
 * Wraps an OpenSSL EVP digest context set to SHA-256. The constructor creates and initialises it,
 * update() feeds bytes in, and finish_hex() finalises the digest. An OpenSSL failure at any step
 * throws NetError (Other).
 */
#include "net/sha256.hpp"

#include <openssl/evp.h>

#include "net/net_error.hpp"

namespace reelhold {
namespace {

[[noreturn]] void digest_failed() {
    throw NetError(NetErrorKind::Other, "the download's digest could not be computed");
}

}  // namespace

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const noexcept {
    EVP_MD_CTX_free(context);
}

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        digest_failed();
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::finish_hex() {
    // size receives the real digest length, 32 for SHA-256, so the text comes out as 64 digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) digest_failed();
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        // The high nibble goes first, then the low one: the byte 0x3f becomes "3f".
        hex.push_back(kDigits[digest[i] >> 4]);
        hex.push_back(kDigits[digest[i] & 0x0f]);
    }
    return hex;
}

}  // namespace reelhold
