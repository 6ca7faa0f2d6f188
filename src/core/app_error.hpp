// Folder src/core/: what every folder shares: AppError, strict JSON, text and Unicode helpers,
// UUID, RFC 3339, the runtime, managed state, removals that ignore failure. Includes nothing of
// ours outside core/.
//
// AppError: the one error every command can fail with. The page only ever sees its message.
#pragma once

#include <cstddef>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>

namespace reelhold {

enum class ErrorKind {
    Network,
    DrmProtected,
    UnsupportedSite,
    PrivateVideo,
    GeoBlocked,
    RateLimited,
    DiskFull,
    InvalidUrl,
    DownloadNotFound,
    Transcription,
    AiGeneration,
    SettingsError,
    Database,
    Sidecar,
    Io,
    Internal,
};

class AppError : public std::exception {
  public:
    explicit AppError(ErrorKind kind, std::string detail = {});

    ErrorKind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    // The text the page sees.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const AppError& other) const {
        return kind_ == other.kind_ && detail_ == other.detail_;
    }

  private:
    ErrorKind kind_;
    std::string detail_;
    std::string message_;
};

inline AppError network_error(std::string d) { return AppError(ErrorKind::Network, std::move(d)); }
inline AppError settings_error(std::string d) {
    return AppError(ErrorKind::SettingsError, std::move(d));
}
inline AppError database_error(std::string d) {
    return AppError(ErrorKind::Database, std::move(d));
}
inline AppError sidecar_error(std::string d) { return AppError(ErrorKind::Sidecar, std::move(d)); }
inline AppError transcription_error(std::string d) {
    return AppError(ErrorKind::Transcription, std::move(d));
}
inline AppError io_error(std::string d) { return AppError(ErrorKind::Io, std::move(d)); }
inline AppError internal_error(std::string d) {
    return AppError(ErrorKind::Internal, std::move(d));
}

std::string app_error_display(const AppError& error);

// The value a failed command answers with: the message as a JSON string.
nlohmann::ordered_json app_error_to_invoke_error(AppError error);

// An error of the JSON reader or writer, with the position when it has one (line 0: none).
struct JsonError {
    std::string description;
    std::size_t line = 0;
    std::size_t column = 0;
};

AppError json_error_to_app_error(const JsonError& error);

}  // namespace reelhold
