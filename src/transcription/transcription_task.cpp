/*
 * Drives one job's task: it awaits the pipeline, maps any exception to the record's final status,
 * and sends the page its events. Progress from the pipeline and from the model download passes
 * through set_job_progress. That function writes the record under the jobs lock and only then
 * emits, so the record has changed before the page hears of it. The cancellation handle is removed
 * only after the final event.
 */
#include "transcription/transcription_task.hpp"

#include <cmath>
#include <exception>

#include "core/app_error.hpp"
#include "core/json_null.hpp"
#include "transcription/transcription_pipeline.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Emit failures are swallowed, so reporting never turns a finished job into one that throws.
void emit_job_event(const TranscriptionJobContext& job, const std::string& event, Json payload) {
    try {
        job.shell.emit(event, std::move(payload));
    } catch (const std::exception&) {
        // The page may be gone; the record still says how the job stands.
    }
}

// The text the page sees for a failed job: a Transcription failure's detail alone, any other
// error's whole message ("Sidecar error: …").
std::string failure_text(const AppError& error) {
    // Transcription errors already carry the page's text; other kinds keep their prefix, so their
    // origin shows.
    return error.kind() == ErrorKind::Transcription ? error.detail() : error.message();
}

void record_failure(const TranscriptionJobContext& job, const AppError& error) {
    // The flag decides, not the error. A run stopped by a cancel may throw any text and is still
    // recorded as Cancelled with the fixed text.
    const bool cancelled = job.cancel->is_cancelled();
    const std::string text = cancelled ? std::string(kTranscriptionCancelled) : failure_text(error);
    update_transcription_job(*job.jobs, job.id, [&](TranscriptionJob& record) {
        record.status = cancelled ? TranscriptionStatus::Cancelled : TranscriptionStatus::Failed;
        record.error = text;
    });
    Json payload = Json::object();
    payload["cancelled"] = cancelled;
    payload["error"] = text;
    payload["id"] = job.id;
    emit_job_event(job, "transcription-error", std::move(payload));
}

}  // namespace

void spawn_transcription_task(std::shared_ptr<TranscriptionJobContext> job) {
    Runtime& runtime = job->runtime;
    runtime.spawn(run_transcription_task(std::move(job)));
}

asio::awaitable<void> run_transcription_task(std::shared_ptr<TranscriptionJobContext> job) {
    std::optional<AppError> failure;
    try {
        auto pipeline = transcribe_job(job);
        co_await std::move(pipeline);
    } catch (const AppError& e) {
        failure = e;
    } catch (const std::exception& e) {
        // Nothing may leave a job active with nobody running it.
        failure = internal_error(e.what());
    }
    // Each task ends in one of the two final events, error or complete.
    if (failure) {
        record_failure(*job, *failure);
    } else {
        Json payload = Json::object();
        payload["id"] = job->id;
        emit_job_event(*job, "transcription-complete", std::move(payload));
    }
    // The handle is removed last, so a cancel request that arrives during the final steps still
    // finds it. After this, request_transcription_cancel does nothing for the id.
    remove_cancel_handle(*job->cancel_handles, job->id);
}

void set_job_progress(const TranscriptionJobContext& job, TranscriptionStatus status,
                      double progress) {
    update_transcription_job(*job.jobs, job.id, [&](TranscriptionJob& record) {
        record.status = status;
        record.progress = progress;
    });
    // Pending and the final statuses also show as processing; only the download and conversion
    // phases are named.
    std::string_view shown = "processing";
    if (status == TranscriptionStatus::DownloadingModel ||
        status == TranscriptionStatus::Converting) {
        shown = status_name(status);
    }
    Json payload = Json::object();
    payload["id"] = job.id;
    payload["progress"] = finite_or_null(progress);
    payload["status"] = std::string(shown);
    emit_job_event(job, "transcription-progress", std::move(payload));
}

void on_model_download_progress(TranscriptionJobContext& job, std::uint64_t downloaded,
                                std::uint64_t total) {
    // For example, 512 of 1024 bytes gives 50, and 1 of 3 gives floor(33.3…) = 33. A total of 0
    // gives 0 rather than dividing by zero.
    const double percent =
        total == 0
            ? 0.0
            : std::floor(static_cast<double>(downloaded) * 100.0 / static_cast<double>(total));
    update_transcription_job(*job.jobs, job.id, [&](TranscriptionJob& record) {
        record.model_downloaded = downloaded;
        record.model_total = total;
    });
    // exchange stores the new percent and returns the previous one atomically, so callbacks on
    // different threads report each change once. The first report always differs from the starting
    // -1.
    if (job.last_model_percent.exchange(percent) != percent) {
        set_job_progress(job, TranscriptionStatus::DownloadingModel, percent);
    }
    // This is sent for every callback, unlike the percent report above.
    emit_job_event(job, "model-download-progress",
                   model_download_progress_payload(job.id, job.model, downloaded, total));
}

}  // namespace reelhold
