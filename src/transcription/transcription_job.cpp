/*
 * Turns a transcription job's record into the ordered JSON the page reads, and names and
 * classifies its statuses. transcription_job_json builds the segment array through
 * transcript_segment_json, writes absent optionals as null through or_null, writes numbers that
 * are not finite as null through finite_or_null, and formats the creation time as RFC 3339 UTC.
 */
#include "transcription/transcription_job.hpp"

#include "core/json_null.hpp"
#include "core/rfc3339.hpp"

namespace reelhold {

using Json = nlohmann::ordered_json;

std::string_view status_name(TranscriptionStatus status) {
    switch (status) {
        case TranscriptionStatus::Pending:
            return "pending";
        case TranscriptionStatus::DownloadingModel:
            return "downloading_model";
        case TranscriptionStatus::Converting:
            return "converting";
        case TranscriptionStatus::Processing:
            return "processing";
        case TranscriptionStatus::Completed:
            return "completed";
        case TranscriptionStatus::Failed:
            return "failed";
        case TranscriptionStatus::Cancelled:
            return "cancelled";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; such a
    // value reads as failed.
    return "failed";
}

// Completed, Failed and Cancelled are the final statuses; every status before them counts as a
// running job.
bool is_active(TranscriptionStatus status) {
    return status == TranscriptionStatus::Pending ||
           status == TranscriptionStatus::DownloadingModel ||
           status == TranscriptionStatus::Converting || status == TranscriptionStatus::Processing;
}

Json transcript_segment_json(const TranscriptSegment& segment) {
    Json value = Json::object();
    value["start"] = finite_or_null(segment.start);
    value["end"] = finite_or_null(segment.end);
    value["text"] = segment.text;
    return value;
}

Json transcription_job_json(const TranscriptionJob& job) {
    // The segments are built first and then moved in, so that the key keeps its place between text
    // and srtPath.
    Json segments = Json::array();
    for (const TranscriptSegment& segment : job.segments) {
        segments.push_back(transcript_segment_json(segment));
    }
    Json value = Json::object();
    value["id"] = job.id;
    value["filePath"] = job.file_path;
    value["model"] = job.model;
    value["language"] = or_null(job.language);
    value["status"] = std::string(status_name(job.status));
    value["progress"] = finite_or_null(job.progress);
    value["modelDownloaded"] = or_null(job.model_downloaded);
    value["modelTotal"] = or_null(job.model_total);
    value["error"] = or_null(job.error);
    value["text"] = or_null(job.text);
    value["segments"] = std::move(segments);
    value["srtPath"] = or_null(job.srt_path);
    value["vttPath"] = or_null(job.vtt_path);
    value["txtPath"] = or_null(job.txt_path);
    // created_at is not optional, so createdAt is always a string, never null.
    value["createdAt"] = format_rfc3339_utc(job.created_at);
    return value;
}

}  // namespace reelhold
