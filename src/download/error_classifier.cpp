#include "download/error_classifier.hpp"

#include <initializer_list>
#include <string>

namespace reelhold {
namespace {

// Lower-cases the text as far as the tests below can see. They look only for ASCII words, so
// what matters is every character whose lower-case form holds ASCII: A-Z, the Kelvin sign
// (lower-cased to "k") and the capital I with dot (to "i" and a combining dot). Every other
// character lower-cases to non-ASCII and is kept as it is; so are bytes that are not UTF-8.
std::string ascii_visible_lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        } else if (text.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
            out.push_back('k');
            i += 2;
        } else if (text.substr(i, 2) == "\xC4\xB0") {  // U+0130 LATIN CAPITAL LETTER I WITH DOT
            out += "i\xCC\x87";
            i += 1;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

bool contains_any(const std::string& text, std::initializer_list<std::string_view> needles) {
    for (auto needle : needles) {
        if (text.find(needle) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

AppError classify_ytdlp_error(std::string_view text) {
    const std::string lower = ascii_visible_lowercase(text);
    // Earlier rows win: a DRM failure that also mentions the network is still a DRM failure.
    if (contains_any(lower, {"drm", "widevine", "fairplay"})) {
        return AppError(ErrorKind::DrmProtected);
    }
    if (contains_any(lower, {"unsupported url", "no suitable extractors"})) {
        return AppError(ErrorKind::UnsupportedSite);
    }
    if (contains_any(lower,
                     {"private video", "sign in", "login required", "requires authentication"})) {
        return AppError(ErrorKind::PrivateVideo);
    }
    if (contains_any(lower, {"geo", "not available in your country", "blocked"})) {
        return AppError(ErrorKind::GeoBlocked);
    }
    if (contains_any(lower, {"429", "rate limit", "too many requests"})) {
        return AppError(ErrorKind::RateLimited);
    }
    if (contains_any(lower, {"no space left", "disk full", "not enough space"})) {
        return AppError(ErrorKind::DiskFull);
    }
    if (contains_any(lower, {"urlopen error", "connection refused", "network", "timed out"})) {
        return network_error(std::string(text));
    }
    return internal_error(std::string(text));
}

}  // namespace reelhold
