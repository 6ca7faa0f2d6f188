/*
 * Picks the recorded path for one of three formats once the job is Completed, and throws instead
 * when the format is unknown or the job has no such file.
 */
#include "transcription/transcript_export.hpp"

#include "core/app_error.hpp"

namespace reelhold {

std::string transcript_export_path(const TranscriptionJob& job, std::string_view format) {
    if (job.status != TranscriptionStatus::Completed) {
        throw transcription_error("Transcription is not yet complete");
    }
    const std::optional<std::string>* path = nullptr;
    std::string_view shown;
    if (format == "srt") {
        path = &job.srt_path, shown = "SRT";
    } else if (format == "vtt") {
        path = &job.vtt_path, shown = "VTT";
    } else if (format == "txt") {
        path = &job.txt_path, shown = "TXT";
    } else {
        throw transcription_error("Unsupported export format: " + std::string(format));
    }
    // A Completed job can still lack a format, for example when no VTT file was written.
    if (!*path) {
        throw transcription_error(std::string(shown) + " file not available");
    }
    return **path;
}

}  // namespace reelhold
