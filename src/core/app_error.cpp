/*
 * Builds the page-facing text of an AppError once, at construction: kinds with fixed wording drop
 * their detail, and the others put a label before it. That one message then serves display, the
 * JSON value a failed command answers with, and what(). Errors of the JSON reader become Internal
 * errors, with their position added when they have one.
 */
#include "core/app_error.hpp"

namespace reelhold {
namespace {

std::string build_message(ErrorKind kind, const std::string& detail) {
    switch (kind) {
        case ErrorKind::Network:
            return "Network error: " + detail;
        case ErrorKind::DrmProtected:
            return "This video is protected by DRM and cannot be downloaded.";
        case ErrorKind::UnsupportedSite:
            return "This site is not supported by the download engine.";
        case ErrorKind::PrivateVideo:
            return "This video is private or requires authentication.";
        case ErrorKind::GeoBlocked:
            return "This video is not available in your region.";
        case ErrorKind::RateLimited:
            return "Too many requests. Please wait a moment and try again.";
        case ErrorKind::DiskFull:
            return "Not enough disk space to complete this download.";
        case ErrorKind::InvalidUrl:
            return "Invalid URL. Only http and https URLs are supported.";
        case ErrorKind::DownloadNotFound:
            return "Download not found: " + detail;
        case ErrorKind::Transcription:
            return "Transcription error: " + detail;
        case ErrorKind::AiGeneration:
            return "AI generation error: " + detail;
        case ErrorKind::SettingsError:
            return "Settings error: " + detail;
        case ErrorKind::Database:
            return "Database error: " + detail;
        case ErrorKind::Sidecar:
            return "Sidecar error: " + detail;
        case ErrorKind::Io:
            return "IO error: " + detail;
        case ErrorKind::Internal:
            return "Internal error: " + detail;
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "Internal error: " + detail;
}

// Returns false for exactly the kinds whose text in build_message ignores the detail.
bool carries_detail(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::DrmProtected:
        case ErrorKind::UnsupportedSite:
        case ErrorKind::PrivateVideo:
        case ErrorKind::GeoBlocked:
        case ErrorKind::RateLimited:
        case ErrorKind::DiskFull:
        case ErrorKind::InvalidUrl:
            return false;
        default:
            return true;
    }
}

}  // namespace

// Because detail_ is cleared for fixed-wording kinds and operator== compares kind and detail,
// AppError(DiskFull, "a") equals AppError(DiskFull, "b").
AppError::AppError(ErrorKind kind, std::string detail)
    : kind_(kind),
      detail_(carries_detail(kind) ? std::move(detail) : std::string()),
      message_(build_message(kind_, detail_)) {}

std::string app_error_display(const AppError& error) { return error.message(); }

nlohmann::ordered_json app_error_to_invoke_error(AppError error) {
    return nlohmann::ordered_json(error.message());
}

AppError json_error_to_app_error(const JsonError& error) {
    if (error.line == 0) return internal_error(error.description);
    return internal_error(error.description + " at line " + std::to_string(error.line) +
                          " column " + std::to_string(error.column));
}

}  // namespace reelhold
