/*
 * Tests the lookup that gives the path of a job's transcript for an export format, or throws
 * AppError with a message. The cases fix the order of checks: an unfinished status is reported
 * before anything else, then an unknown format, then a known format whose file path is unset.
 */
#include "transcription/transcript_export.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/app_error.hpp"

namespace reelhold {
namespace {

// Only the id and status are set, so every transcript path starts empty.
TranscriptionJob job_in(TranscriptionStatus status) {
    TranscriptionJob job;
    job.id = "job";
    job.status = status;
    return job;
}

// Turns a path or an AppError message into one string so the table can hold both. Any other
// exception escapes and fails the test.
std::string outcome(const TranscriptionJob& job, const std::string& format) {
    try {
        return transcript_export_path(job, format);
    } catch (const AppError& e) {
        return e.message();
    }
}

TEST(TranscriptExportPath, ChecksInOrder) {
    TranscriptionJob done = job_in(TranscriptionStatus::Completed);
    done.srt_path = "/m/talk.srt";
    done.vtt_path = "/m/talk.vtt";
    done.txt_path = "/m/talk.txt";
    // A copy of the finished job without its SRT path, showing that one missing file leaves the
    // other formats exportable.
    TranscriptionJob no_srt = done;
    no_srt.srt_path.reset();
    TranscriptionJob nothing = job_in(TranscriptionStatus::Completed);

    // Every status other than Completed, Failed and Cancelled included, gives this same message.
    const std::string not_complete = "Transcription error: Transcription is not yet complete";
    const struct {
        const TranscriptionJob job;
        std::string format;
        std::string answer;
    } cases[] = {
        {done, "srt", "/m/talk.srt"},
        {done, "vtt", "/m/talk.vtt"},
        {done, "txt", "/m/talk.txt"},
        {done, "SRT", "Transcription error: Unsupported export format: SRT"},
        {done, "srt ", "Transcription error: Unsupported export format: srt "},
        {done, ".srt", "Transcription error: Unsupported export format: .srt"},
        {done, "", "Transcription error: Unsupported export format: "},
        {done, "xml", "Transcription error: Unsupported export format: xml"},
        {no_srt, "srt", "Transcription error: SRT file not available"},
        {no_srt, "txt", "/m/talk.txt"},
        {nothing, "vtt", "Transcription error: VTT file not available"},
        {nothing, "txt", "Transcription error: TXT file not available"},
        // An unfinished job is reported before a bad format.
        {job_in(TranscriptionStatus::Processing), "xml", not_complete},
        {job_in(TranscriptionStatus::Pending), "srt", not_complete},
        {job_in(TranscriptionStatus::DownloadingModel), "srt", not_complete},
        {job_in(TranscriptionStatus::Converting), "srt", not_complete},
        {job_in(TranscriptionStatus::Failed), "srt", not_complete},
        {job_in(TranscriptionStatus::Cancelled), "txt", not_complete},
    };
    for (const auto& c : cases) {
        // Naming status and format in the trace tells the rows apart, since many share a format.
        SCOPED_TRACE(std::string(status_name(c.job.status)) + " " + c.format);
        // Format matching is exact. Upper case, a trailing space, a leading dot or the empty
        // string all count as unsupported, and the message repeats the format as given.
        EXPECT_EQ(outcome(c.job, c.format), c.answer);
    }
}

}  // namespace
}  // namespace reelhold
