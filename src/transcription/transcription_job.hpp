// The record of one transcription job, its statuses and the JSON form the page reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transcription/transcript_segment.hpp"

namespace reelhold {

enum class TranscriptionStatus {
    Pending,           // recorded; the model is being checked or waited for
    DownloadingModel,  // the job downloads its Whisper model
    Converting,        // ffmpeg extracts the audio
    Processing,        // whisper-cli recognises the speech; the transcript is collected
    Completed,
    Failed,
    Cancelled,
};

// "pending", "downloading_model", "converting", "processing", "completed", "failed", "cancelled".
std::string_view status_name(TranscriptionStatus status);

// True for the four statuses of a job that still runs.
bool is_active(TranscriptionStatus status);

struct TranscriptionJob {
    std::string id;
    std::string file_path;  // the canonical media path as text
    std::string model;
    std::optional<std::string> language;  // none: whisper-cli detects it
    TranscriptionStatus status = TranscriptionStatus::Pending;
    double progress = 0;  // percent
    std::optional<std::uint64_t> model_downloaded;
    std::optional<std::uint64_t> model_total;
    std::optional<std::string> error;
    std::optional<std::string> text;
    std::vector<TranscriptSegment> segments;
    std::optional<std::string> srt_path;
    std::optional<std::string> vtt_path;
    std::optional<std::string> txt_path;
    std::chrono::system_clock::time_point created_at;
};

// The fifteen keys in their fixed order; absent values and numbers that are not finite as null.
nlohmann::ordered_json transcription_job_json(const TranscriptionJob& job);

// {"start", "end", "text"}, seconds that are not finite as null.
nlohmann::ordered_json transcript_segment_json(const TranscriptSegment& segment);

}  // namespace reelhold
