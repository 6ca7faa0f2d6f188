/*
 * Tests classify_ytdlp_error on the downloader's error text. Each kind is looked for as a
 * case-insensitive substring anywhere in the text, and the first matching kind in a fixed order
 * wins. The rate-limit kind answers a fixed message. Network and internal errors prefix the whole
 * text, unchanged, with their kind's label. Captured stderr streams are joined back into one text
 * and must classify the same way.
 */
#include "download/error_classifier.hpp"

#include <gtest/gtest.h>

#include "captured_output.hpp"

namespace reelhold {
namespace {

struct ClassifyCase {
    std::string name;
    std::string text;
    ErrorKind kind;
};

TEST(ClassifyYtdlpError, FirstMatchingRowWins) {
    // Rows follow the order the kinds are checked, so text that matches two kinds, like the DRM
    // and network row, shows which one wins. Matching is by substring, so "hdrmovie" counts as
    // DRM, "geolocation" as geo, and "14295" as 429. Empty text falls through to Internal.
    const std::vector<ClassifyCase> cases = {
        {"drm", "ERROR: This video is DRM protected", ErrorKind::DrmProtected},
        {"widevine", "Widevine license needed", ErrorKind::DrmProtected},
        {"fairplay", "FairPlay stream", ErrorKind::DrmProtected},
        {"drm before network", "network trouble while checking DRM", ErrorKind::DrmProtected},
        {"drm inside a word", "ERROR: see /home/u/hdrmovie.mp4", ErrorKind::DrmProtected},
        {"unsupported url", "ERROR: Unsupported URL: https://x.test/", ErrorKind::UnsupportedSite},
        {"no suitable extractors", "No suitable extractors found", ErrorKind::UnsupportedSite},
        {"private video", "ERROR: Private Video", ErrorKind::PrivateVideo},
        {"sign in with capitals", "Sign In to confirm your age", ErrorKind::PrivateVideo},
        {"login required", "login required", ErrorKind::PrivateVideo},
        {"requires authentication", "This REQUIRES AUTHENTICATION", ErrorKind::PrivateVideo},
        {"geo inside a word", "https://x.test/geolocation failed", ErrorKind::GeoBlocked},
        {"not available in your country", "not available in your country", ErrorKind::GeoBlocked},
        {"blocked in capitals", "Blocked", ErrorKind::GeoBlocked},
        {"kelvin sign lower-cases to k",
         "BLOC\xE2\x84\xAA"
         "ED",
         ErrorKind::GeoBlocked},
        {"429 anywhere", "file_14295.part", ErrorKind::RateLimited},
        {"too many requests in capitals", "TOO MANY REQUESTS", ErrorKind::RateLimited},
        {"rate limit", "rate limit reached", ErrorKind::RateLimited},
        {"no space left", "OSError: [Errno 28] No space left on device", ErrorKind::DiskFull},
        {"disk full", "Disk Full", ErrorKind::DiskFull},
        {"not enough space", "not enough space", ErrorKind::DiskFull},
        {"urlopen error", "<urlopen error timed>", ErrorKind::Network},
        {"connection refused", "[Errno 111] Connection Refused", ErrorKind::Network},
        {"network", "Network is unreachable", ErrorKind::Network},
        {"timed out", "read timed out", ErrorKind::Network},
        {"anything else", "ERROR: HTTP Error 404: File not found", ErrorKind::Internal},
        {"empty", "", ErrorKind::Internal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(classify_ytdlp_error(c.text).kind(), c.kind);
    }
}

TEST(ClassifyYtdlpError, MessagesKeepTheWholeTextInItsOwnCase) {
    // The rate-limit message is fixed and leaves out the text; an empty text still gets the prefix
    // with its trailing space.
    EXPECT_EQ(classify_ytdlp_error("x 429 y").message(),
              "Too many requests. Please wait a moment and try again.");
    EXPECT_EQ(classify_ytdlp_error("").message(), "Internal error: ");

    const std::string network = "WARNING: retrying\nERROR: [Errno 111] Connection REFUSED\nbye";
    // The whole multi-line text is kept, with its own capitals, not just the matching line.
    EXPECT_EQ(classify_ytdlp_error(network).message(), "Network error: " + network);

    const std::string other = "WARNING: first line\nERROR: Something Else";
    EXPECT_EQ(classify_ytdlp_error(other).message(), "Internal error: " + other);

    // A matching word on a later line still decides for the whole text.
    EXPECT_EQ(classify_ytdlp_error("WARNING: a\nERROR: Private video\nc").kind(),
              ErrorKind::PrivateVideo);
}

TEST(ClassifyYtdlpError, CapturedFailures) {
    // Rebuilds the stream with a newline between lines and none at the end, since getline drops
    // the line endings.
    auto joined = [](const std::string& name) {
        std::string text;
        for (const auto& line : testing::captured_lines(name)) {
            text += (text.empty() ? "" : "\n") + line;
        }
        return text;
    };
    const std::string refused = joined("connection_refused.stderr");
    EXPECT_EQ(classify_ytdlp_error(refused).message(), "Network error: " + refused);
    const std::string missing = joined("not_found.stderr");
    EXPECT_EQ(classify_ytdlp_error(missing).message(), "Internal error: " + missing);
}

}  // namespace
}  // namespace reelhold
