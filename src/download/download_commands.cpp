/*
 * Registers the five download commands and turns each call into one queue operation: start builds
 * a request from the call's fields and queues a new entry, pause and cancel move an entry to a
 * stopped status through one compare-and-set, and resume and retry requeue it under a fresh run
 * generation. Commands that begin a run spawn its task only after the call has been answered,
 * handing it the services built from the application. A missing id is answered with a
 * DownloadNotFound error.
 */
#include "download/download_commands.hpp"

#include "core/app_error.hpp"
#include "database/db_pool.hpp"
#include "download/download_queue.hpp"
#include "download/download_worker.hpp"
#include "download/format_selector.hpp"
#include "download/start_download.hpp"
#include "paths/allowed_roots.hpp"
#include "settings/settings_store.hpp"

namespace reelhold {

// The database getter looks up the pool each time a run asks for it, so it sees the state as it is
// then; it holds a reference to the application's state, which must outlive every copy of the
// services.
DownloadServices download_services(AppHandle& app) {
    ManagedState& state = app.state;
    return DownloadServices{app.runtime, app.shell, [&state] { return state.try_get<DbPool>(); }};
}

namespace {

using Json = nlohmann::ordered_json;

AppError not_found(const std::string& id) { return AppError(ErrorKind::DownloadNotFound, id); }

// The run starts once the call is answered, so the page knows the entry before any of its
// events arrive.
void start_after_answer(Invocation& call, std::shared_ptr<DownloadQueue> queue, std::string id,
                        std::uint64_t generation) {
    DownloadServices services = download_services(call.app());
    call.after_answer([services, queue = std::move(queue), id = std::move(id), generation] {
        spawn_run(services, queue, id, generation);
    });
}

asio::awaitable<Json> start_download(Invocation& call) {
    auto queue = call.state<DownloadQueue>("queue");
    auto roots = call.state<AllowedRoots>("roots");
    auto store = call.state<SettingsStore>("store");
    DownloadRequest request;
    request.url = call.text("url");
    request.format = call.optional_text("format");
    request.output_dir = call.optional_text("outputDir");
    request.filename_template = call.optional_text("filenameTemplate");
    request.title = call.optional_text("title");
    request.thumbnail = call.optional_text("thumbnail");
    request.duration = call.optional_number("duration");
    request.uploader = call.optional_text("uploader");

    // queue_download answers the new entry's id and the generation of the run it began; the id is
    // also the command's answer.
    QueuedDownload queued = queue_download(*queue, *roots, *store, call.app().dirs, request);
    start_after_answer(call, queue, queued.id, queued.generation);
    co_return Json(queued.id);
}

void stop_entry(DownloadQueue& queue, const std::string& id,
                std::initializer_list<DownloadStatus> from, DownloadStatus to) {
    // Only a missing entry is an error: a status outside `from` is answered as success with no
    // change, so pausing a completed entry does nothing and reports nothing.
    if (queue.stop_entry(id, from, to) == DownloadQueue::StatusChange::NotFound) {
        throw not_found(id);
    }
}

// Pause and cancel answer only after the kill of the process has been sent.
asio::awaitable<Json> pause_download(Invocation& call) {
    auto queue = call.state<DownloadQueue>("queue");
    std::string id = call.text("id");
    stop_entry(*queue, id,
               {DownloadStatus::Queued, DownloadStatus::Downloading, DownloadStatus::Merging},
               DownloadStatus::Paused);
    co_return nullptr;
}

asio::awaitable<Json> cancel_download(Invocation& call) {
    auto queue = call.state<DownloadQueue>("queue");
    std::string id = call.text("id");
    // All seven statuses are allowed, so cancel changes every existing entry, even one already
    // completed or cancelled.
    stop_entry(*queue, id,
               {DownloadStatus::Queued, DownloadStatus::Downloading, DownloadStatus::Paused,
                DownloadStatus::Completed, DownloadStatus::Failed, DownloadStatus::Cancelled,
                DownloadStatus::Merging},
               DownloadStatus::Cancelled);
    co_return nullptr;
}

asio::awaitable<Json> resume_download(Invocation& call) {
    auto queue = call.state<DownloadQueue>("queue");
    std::string id = call.text("id");
    // Checked first because requeue_with_new_run answers nothing both for a missing entry and for
    // one that is not paused; an existing entry that is not paused is answered with null and no
    // run starts.
    if (!queue->get_item_status(id)) throw not_found(id);
    if (auto generation = queue->requeue_with_new_run(id, DownloadStatus::Paused)) {
        start_after_answer(call, queue, id, *generation);
    }
    co_return nullptr;
}

asio::awaitable<Json> retry_download(Invocation& call) {
    auto queue = call.state<DownloadQueue>("queue");
    std::string id = call.text("id");
    auto status = queue->get_item_status(id);
    if (!status) throw not_found(id);
    const AppError not_failed = internal_error("Can only retry failed downloads");
    if (*status != DownloadStatus::Failed) throw not_failed;
    auto job = queue->get_job(id);
    if (!job) throw not_found(id);
    // Its result is not used; if it throws, nothing has changed yet, because the requeue comes
    // after it.
    format_selector(job->format);
    // Cancelled (or retried) since the look above: the entry is no longer failed.
    auto generation = queue->requeue_with_new_run(id, DownloadStatus::Failed);
    if (!generation) throw not_failed;
    start_after_answer(call, queue, id, *generation);
    co_return Json(id);
}

}  // namespace

void register_download_commands(CommandTable& table) {
    table.add("start_download", start_download);
    table.add("pause_download", pause_download);
    table.add("resume_download", resume_download);
    table.add("cancel_download", cancel_download);
    table.add("retry_download", retry_download);
}

}  // namespace reelhold
