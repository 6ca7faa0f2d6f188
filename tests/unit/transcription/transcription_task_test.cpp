// The two progress writers of a job: what they change in the record and which events they send.
#include "transcription/transcription_task.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/xdg_dirs.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// The fixture registers record "job-1" in the store, then builds a job context on the store's job
// map and cancel handles under that id. The progress writers then update the same record the tests
// read back, and their events are kept by the recording shell.
class JobProgress : public ::testing::Test {
  protected:
    JobProgress() {
        TranscriptionJob record;
        record.id = "job-1";
        record.model = "base";
        // The record is registered before the context is built, so the writers find a record to
        // update.
        CancelHandle cancel = register_transcription_job(store, record);
        job = std::make_shared<TranscriptionJobContext>(
            runtime, shell, dirs, std::make_shared<const ModelSource>(), store.jobs,
            store.cancel_handles, "job-1", "/m/talk.mp4", "base", std::nullopt, cancel);
    }

    // Returns a copy of the record; dereferencing assumes "job-1" is still registered.
    TranscriptionJob record() const { return *transcription_job_snapshot(store, "job-1"); }

    std::vector<std::string> dumps() const {
        std::vector<std::string> out;
        // Each event is flattened to its name and JSON text, so a whole event sequence compares as
        // strings.
        for (const auto& e : shell.events()) out.push_back(e.name + " " + e.payload.dump());
        return out;
    }

    Runtime runtime{1, 1};
    testing::RecordingShell shell;
    XdgDirs dirs;
    TranscriptionStore store;
    std::shared_ptr<TranscriptionJobContext> job;
};

// Each call sets status and progress in the record and sends one transcription-progress event with
// id, progress and status.
TEST_F(JobProgress, SetJobProgress) {
    set_job_progress(*job, TranscriptionStatus::Converting, 0);
    EXPECT_EQ(record().status, TranscriptionStatus::Converting);
    set_job_progress(*job, TranscriptionStatus::Processing, 45);
    EXPECT_EQ(record().status, TranscriptionStatus::Processing);
    EXPECT_EQ(record().progress, 45);
    set_job_progress(*job, TranscriptionStatus::DownloadingModel, 3);
    // A Completed call is sent with status "processing", and its infinite progress becomes null in
    // the event.
    set_job_progress(*job, TranscriptionStatus::Completed, std::numeric_limits<double>::infinity());
    EXPECT_EQ(
        dumps(),
        (std::vector<std::string>{
            R"(transcription-progress {"id":"job-1","progress":0.0,"status":"converting"})",
            R"(transcription-progress {"id":"job-1","progress":45.0,"status":"processing"})",
            R"(transcription-progress {"id":"job-1","progress":3.0,"status":"downloading_model"})",
            R"(transcription-progress {"id":"job-1","progress":null,"status":"processing"})",
        }));
}

// The context's id has no record in its own empty store. The event is still sent, and no record is
// created.
TEST_F(JobProgress, EventsEvenWithoutRecord) {
    TranscriptionStore empty;
    auto other = std::make_shared<TranscriptionJobContext>(
        runtime, shell, dirs, std::make_shared<const ModelSource>(), empty.jobs,
        empty.cancel_handles, "gone", "/m/talk.mp4", "base", std::nullopt, make_cancel_handle());
    set_job_progress(*other, TranscriptionStatus::Processing, 5);
    EXPECT_EQ(shell.events().size(), 1u);
    EXPECT_FALSE(transcription_job_snapshot(empty, "gone"));
}

// A progress event only for a new whole percent; a model-download event for every report.
TEST_F(JobProgress, ModelDownloadReports) {
    // With this total, 1 % is 1479514.65 bytes. So 1048576 bytes, about 0.71 %, brings no progress
    // event, and 1479515 is the first count at 1 %.
    const std::uint64_t size = 147951465;
    // The first report sets status DownloadingModel and progress 0, and stores both byte counts in
    // the record.
    on_model_download_progress(*job, 0, size);
    TranscriptionJob first = record();
    EXPECT_EQ(first.status, TranscriptionStatus::DownloadingModel);
    EXPECT_EQ(first.progress, 0);
    EXPECT_EQ(first.model_downloaded, 0u);
    EXPECT_EQ(first.model_total, size);
    on_model_download_progress(*job, 1048576, size);
    EXPECT_EQ(record().model_downloaded, 1048576u);
    on_model_download_progress(*job, 1479515, size);  // the first count of 1 %
    // The full size reaches 100 %, a new whole percent, so a progress event goes out before the
    // download event.
    on_model_download_progress(*job, size, size);
    // A zero total reads as 0 %, which differs from the last 100 % and so sends a progress event
    // again.
    on_model_download_progress(*job, 0, 0);  // a total of 0 reads as 0 %
    EXPECT_EQ(
        dumps(),
        (std::vector<std::string>{
            R"(transcription-progress {"id":"job-1","progress":0.0,"status":"downloading_model"})",
            R"(model-download-progress {"id":"job-1","model":"base","downloaded":0,"total":147951465})",
            R"(model-download-progress {"id":"job-1","model":"base","downloaded":1048576,"total":147951465})",
            R"(transcription-progress {"id":"job-1","progress":1.0,"status":"downloading_model"})",
            R"(model-download-progress {"id":"job-1","model":"base","downloaded":1479515,"total":147951465})",
            R"(transcription-progress {"id":"job-1","progress":100.0,"status":"downloading_model"})",
            R"(model-download-progress {"id":"job-1","model":"base","downloaded":147951465,"total":147951465})",
            R"(transcription-progress {"id":"job-1","progress":0.0,"status":"downloading_model"})",
            R"(model-download-progress {"id":"job-1","model":"base","downloaded":0,"total":0})",
        }));
}

}  // namespace
}  // namespace reelhold
