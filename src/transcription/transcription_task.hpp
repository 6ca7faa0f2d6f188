// The task of one transcription job: it runs the pipeline, turns its outcome into the job's
// final status, and reports to the page with "transcription-progress", "transcription-complete",
// "transcription-error" and, while the job downloads its model, "model-download-progress".
//
// Thread safety: a context is shared, read-only but for its model-download percent (an atomic);
// the record is changed only under the store's jobs lock, one short step at a time.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "core/unique_fd.hpp"
#include "jobs/cancel_token.hpp"
#include "platform/dirs.hpp"
#include "platform/shell.hpp"
#include "transcription/transcription_store.hpp"
#include "transcription/whisper_models.hpp"

namespace reelhold {

// What one job's task and pipeline reach. The runtime, the shell and the folders outlive every
// job; the maps are shared with the store.
struct TranscriptionJobContext {
    TranscriptionJobContext(Runtime& runtime, Shell& shell, const Dirs& dirs,
                            std::shared_ptr<const ModelSource> model_source,
                            std::shared_ptr<TranscriptionStore::Jobs> jobs,
                            std::shared_ptr<TranscriptionStore::CancelHandles> cancel_handles,
                            std::string id, std::filesystem::path media_path, std::string model,
                            std::optional<std::string> language, CancelHandle cancel)
        : runtime(runtime),
          shell(shell),
          dirs(dirs),
          model_source(std::move(model_source)),
          jobs(std::move(jobs)),
          cancel_handles(std::move(cancel_handles)),
          id(std::move(id)),
          media_path(std::move(media_path)),
          model(std::move(model)),
          language(std::move(language)),
          cancel(std::move(cancel)) {}

    Runtime& runtime;
    Shell& shell;
    const Dirs& dirs;
    std::shared_ptr<const ModelSource> model_source;
    std::shared_ptr<TranscriptionStore::Jobs> jobs;
    std::shared_ptr<TranscriptionStore::CancelHandles> cancel_handles;
    std::string id;
    std::filesystem::path media_path;  // canonical
    // The media file as it was opened right after the path check; ffmpeg reads this one. Not
    // open (tests that build a context themselves): ffmpeg opens media_path.
    UniqueFd media_file;
    std::string model;
    std::optional<std::string> language;  // none: whisper-cli detects it
    CancelHandle cancel;
    // The whole percent of the model download reported last (-1: none yet). The download's
    // callback may run on any thread.
    std::atomic<double> last_model_percent{-1};
};

// Starts run_transcription_task on the runtime and returns at once.
void spawn_transcription_task(std::shared_ptr<TranscriptionJobContext> job);

// Runs the pipeline; success ends in "transcription-complete", a failure records "failed" (or
// "cancelled" when the job's flag is set) with its text and ends in "transcription-error". The
// job's cancellation handle is forgotten last, either way.
asio::awaitable<void> run_transcription_task(std::shared_ptr<TranscriptionJobContext> job);

// Sets the record's status and progress (when the record is there) and emits
// "transcription-progress" {id, progress, status}.
void set_job_progress(const TranscriptionJobContext& job, TranscriptionStatus status,
                      double progress);

// The job's model-download callback: records the byte counts, reports "downloading_model" when
// the whole percent changed, and emits "model-download-progress" for every report.
void on_model_download_progress(TranscriptionJobContext& job, std::uint64_t downloaded,
                                std::uint64_t total);

}  // namespace reelhold
