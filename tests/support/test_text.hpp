// Small text helpers the tests share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/sha256.hpp"

namespace reelhold::testing {

// `piece` written `times` times over.
inline std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The SHA-256 of `bytes` as 64 lowercase hexadecimal digits.
inline std::string sha256_hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.finish_hex();
}

}  // namespace reelhold::testing
