/*
 * Checks how an AppError turns its kind and detail into the text shown to the user. The
 * invoke-error form is that same text as a JSON string. JSON reader errors become Internal errors,
 * with a position only when one is given.
 */
#include "core/app_error.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

TEST(AppError, MessagesOfEveryCase) {
    struct Case {
        ErrorKind kind;
        const char* detail;
        const char* message;
    };
    // Most kinds put a prefix before the detail, and an empty detail still leaves the colon and
    // space. Some kinds, such as DrmProtected, have a fixed message and drop the detail, as
    // "ignored" shows.
    const Case cases[] = {
        {ErrorKind::Network, "", "Network error: "},
        {ErrorKind::Network, "timed out", "Network error: timed out"},
        {ErrorKind::DrmProtected, "ignored",
         "This video is protected by DRM and cannot be downloaded."},
        {ErrorKind::UnsupportedSite, "", "This site is not supported by the download engine."},
        {ErrorKind::PrivateVideo, "", "This video is private or requires authentication."},
        {ErrorKind::GeoBlocked, "", "This video is not available in your region."},
        {ErrorKind::RateLimited, "", "Too many requests. Please wait a moment and try again."},
        {ErrorKind::DiskFull, "", "Not enough disk space to complete this download."},
        {ErrorKind::InvalidUrl, "", "Invalid URL. Only http and https URLs are supported."},
        {ErrorKind::DownloadNotFound, "abc", "Download not found: abc"},
        {ErrorKind::Transcription, "x", "Transcription error: x"},
        {ErrorKind::AiGeneration, "x", "AI generation error: x"},
        {ErrorKind::SettingsError, "x", "Settings error: x"},
        {ErrorKind::Database, "locked", "Database error: locked"},
        {ErrorKind::Sidecar, "x", "Sidecar error: x"},
        {ErrorKind::Io, "", "IO error: "},
        {ErrorKind::Internal, "x", "Internal error: x"},
    };
    for (const auto& c : cases) {
        AppError e(c.kind, c.detail);
        EXPECT_EQ(app_error_display(e), c.message);
        // The invoke-error value is exactly the display text as a single JSON string.
        EXPECT_EQ(app_error_to_invoke_error(e), nlohmann::ordered_json(c.message));
    }
}

TEST(AppError, DetailIsCarriedUnchangedAndEscapedOnlyAsJson) {
    // The detail is stored as given; newline and quotes are escaped only when the value is dumped
    // as JSON.
    AppError e(ErrorKind::Io, "line\n\"quoted\"");
    EXPECT_EQ(e.message(), "IO error: line\n\"quoted\"");
    EXPECT_EQ(app_error_to_invoke_error(e).dump(), R"("IO error: line\n\"quoted\"")");
}

TEST(AppError, JsonErrorsBecomeInternalWithPosition) {
    // Line and column 0 mean no position, so no " at line … column …" suffix is added; with 3 and
    // 7 it is.
    EXPECT_EQ(json_error_to_app_error({"key must be a string", 0, 0}).message(),
              "Internal error: key must be a string");
    EXPECT_EQ(json_error_to_app_error({"expected value", 3, 7}).message(),
              "Internal error: expected value at line 3 column 7");
}

}  // namespace
}  // namespace reelhold
