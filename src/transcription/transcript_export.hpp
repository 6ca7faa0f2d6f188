// Handing out a finished job's transcript by format: the path the job recorded, nothing
// converted, copied or looked at.
#pragma once

#include <string>
#include <string_view>

#include "transcription/transcription_job.hpp"

namespace reelhold {

// The recorded path of the job's "srt", "vtt" or "txt" file. Throws AppError (Transcription),
// checked in this order: "Transcription is not yet complete", "Unsupported export format: <as
// given>" (only the three lower-case words count), "SRT file not available" (VTT, TXT).
std::string transcript_export_path(const TranscriptionJob& job, std::string_view format);

}  // namespace reelhold
