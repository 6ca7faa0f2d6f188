/*
 * Tests the JSON record sent for a transcription job, and the names and activity of job statuses.
 * The record keeps a fixed key order with camelCase keys. It writes null for unset optional fields
 * and for non-finite numbers, and writes the creation time as UTC text with a trailing "Z".
 */
#include "transcription/transcription_job.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// A fresh job serialises to status "pending", progress 0.0 and an empty segment list, with null
// for every unset optional.
TEST(TranscriptionJobJson, NewRecord) {
    TranscriptionJob job;
    job.id = "0b6f1c3e-2a4d-4f5e-8a9b-1c2d3e4f5a6b";
    job.file_path = "/home/u/Downloads/talk.mp4";
    job.model = "base";
    // The added microseconds must appear as six fraction digits in the time text.
    job.created_at = std::chrono::system_clock::time_point(std::chrono::seconds(1740824430)) +
                     std::chrono::microseconds(123456);
    const Json expected = Json::parse(R"({
        "id": "0b6f1c3e-2a4d-4f5e-8a9b-1c2d3e4f5a6b", "filePath": "/home/u/Downloads/talk.mp4",
        "model": "base", "language": null, "status": "pending", "progress": 0.0,
        "modelDownloaded": null, "modelTotal": null, "error": null, "text": null,
        "segments": [], "srtPath": null, "vttPath": null, "txtPath": null,
        "createdAt": "2025-03-01T10:20:30.123456Z"})");
    // Both sides are ordered_json dumps, so the key order is part of the expected result.
    EXPECT_EQ(transcription_job_json(job).dump(), expected.dump());
}

TEST(TranscriptionJobJson, FinishedRecord) {
    TranscriptionJob job;
    job.id = "id";
    job.file_path = "/m/a.mp4";
    job.model = "large";
    job.language = "de";
    job.status = TranscriptionStatus::Completed;
    job.progress = 100;
    job.model_downloaded = 1624555275;
    job.model_total = 1624555275;
    job.text = "Hallo Welt.";
    job.segments = {{0, 1.5, "Hallo"}, {1.5, std::numeric_limits<double>::infinity(), "Welt."}};
    job.srt_path = "/m/a.srt";
    job.txt_path = "/m/a.txt";
    const Json value = transcription_job_json(job);
    EXPECT_EQ(value["status"], "completed");
    EXPECT_EQ(value["language"], "de");
    // The model byte count is written as a plain integer, without a fraction or exponent.
    EXPECT_EQ(value["modelDownloaded"].dump(), "1624555275");
    EXPECT_EQ(
        value["segments"].dump(),
        R"([{"start":0.0,"end":1.5,"text":"Hallo"},{"start":1.5,"end":null,"text":"Welt."}])");
    EXPECT_EQ(value["vttPath"], nullptr);
    // An unset creation time is the clock's epoch, written with no fraction digits.
    EXPECT_EQ(value["createdAt"], "1970-01-01T00:00:00Z");

    job.progress = std::numeric_limits<double>::quiet_NaN();
    // A NaN progress is also written as null.
    EXPECT_EQ(transcription_job_json(job)["progress"], nullptr);
}

TEST(TranscriptionStatus, NamesAndKinds) {
    const struct {
        TranscriptionStatus status;
        const char* name;
        bool active;
    } cases[] = {
        {TranscriptionStatus::Pending, "pending", true},
        {TranscriptionStatus::DownloadingModel, "downloading_model", true},
        {TranscriptionStatus::Converting, "converting", true},
        {TranscriptionStatus::Processing, "processing", true},
        {TranscriptionStatus::Completed, "completed", false},
        {TranscriptionStatus::Failed, "failed", false},
        {TranscriptionStatus::Cancelled, "cancelled", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(status_name(c.status), c.name);
        // Only the four statuses before a result count as active.
        EXPECT_EQ(is_active(c.status), c.active) << c.name;
    }
}

}  // namespace
}  // namespace reelhold
