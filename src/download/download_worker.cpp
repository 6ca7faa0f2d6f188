#include "download/download_worker.hpp"

#include <cmath>
#include <filesystem>
#include <vector>

#include "core/app_error.hpp"
#include "core/text.hpp"
#include "database/history.hpp"
#include "download/destination_line.hpp"
#include "download/download_queue.hpp"
#include "download/error_classifier.hpp"
#include "download/sidecar_locator.hpp"
#include "download/ytdlp_args.hpp"
#include "paths/output_folder.hpp"
#include "paths/path_gate.hpp"
#include "process/process_runner.hpp"
#include "process/sidecar_env.hpp"

namespace reelhold {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

template <class T>
Json or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

struct Run {
    AppHandle& app;
    std::shared_ptr<DownloadQueue> queue;
    std::string id;
    std::uint64_t generation;
};

// The failure of a current run: the entry becomes failed and the page hears of it. A stale,
// paused or cancelled run writes and says nothing.
void emit_download_error(const Run& run, const std::string& message) {
    if (run.queue->mark_failed(run.id, run.generation, message)) {
        run.app.emit("download-error", download_error_payload(run.id, message));
    }
}

// Kills this run's process, if the queue still keeps it, and waits for the kill.
asio::awaitable<void> kill_own_child(const Run& run) {
    DownloadQueue::Child child = run.queue->take_child(run.id, run.generation);
    co_await kill_child_blocking(run.app.runtime, std::move(child));
}

// The next tick of the slot clock: waiting runs all wake together, once per interval, so a long
// queue costs one wake-up of the runtime per tick instead of one per waiting entry.
std::chrono::steady_clock::time_point next_slot_tick() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ticks = now / kSlotPollInterval + 1;
    return std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(ticks * kSlotPollInterval));
}

// Waits until this run holds a slot. False when the run should end instead: it was superseded,
// or the entry is gone or no longer queued (paused or cancelled while it waited). Nothing wakes
// a waiting run early; it looks again on every tick.
asio::awaitable<bool> wait_for_slot(const Run& run) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        switch (run.queue->poll_slot(run.id, run.generation)) {
            case DownloadQueue::SlotPoll::Acquired:
                co_return true;
            case DownloadQueue::SlotPoll::Stop:
                co_return false;
            case DownloadQueue::SlotPoll::Wait:
                break;
        }
        timer.expires_at(next_slot_tick());
        co_await timer.async_wait(asio::use_awaitable);
    }
}

struct FinishedFile {
    std::string path;
    std::optional<std::uint64_t> size;  // of the file itself, when the path names one
};

// The file yt-dlp named last, when it exists as a regular file inside the download's folder;
// otherwise the folder.
FinishedFile finished_file(const std::optional<std::string>& last_destination,
                           const DownloadJob& job) {
    if (last_destination) {
        std::error_code ec;
        fs::path canonical = fs::canonical(fs::path(*last_destination), ec);
        if (!ec && is_inside_root(canonical, job.output_dir) &&
            fs::is_regular_file(fs::status(canonical, ec)) && !ec) {
            std::uint64_t size = fs::file_size(canonical, ec);
            return {path_to_string(canonical), ec ? std::nullopt : std::optional(size)};
        }
    }
    return {path_to_string(job.output_dir), std::nullopt};
}

asio::awaitable<void> complete_download(const Run& run, const DownloadJob& job,
                                        const std::optional<std::string>& last_destination) {
    FinishedFile file = finished_file(last_destination, job);
    if (!run.queue->mark_completed(run.id, run.generation, file.path)) co_return;
    std::optional<DownloadItem> item = run.queue->get_item(run.id);

    // The last progress line of a merged download gives the size of the audio stream alone,
    // so the size of the finished file wins whenever there is one.
    std::optional<std::uint64_t> filesize = file.size;
    if (!filesize && item) filesize = item->total;

    Json history_id = nullptr;
    auto pool = run.app.state.try_get<DbPool>();
    if (item && pool) {
        HistoryRow row;
        row.url = item->url;
        row.title = item->title;
        row.thumbnail = item->thumbnail;
        row.duration = item->duration;
        row.uploader = item->uploader;
        row.output_path = file.path;
        row.format = item->format;
        if (filesize) row.filesize = static_cast<std::int64_t>(*filesize);
        try {
            std::string inserted = co_await insert_history_row(*pool, std::move(row));
            history_id = inserted;
        } catch (const std::exception&) {
            // The download is done either way; the page shows it without a history id.
        }
    }

    Json payload = Json::object();
    std::optional<double> duration = item ? item->duration : std::nullopt;
    payload["duration"] = duration && std::isfinite(*duration) ? Json(*duration) : Json(nullptr);
    payload["filePath"] = file.path;
    payload["filesize"] = or_null(filesize);
    payload["format"] = item ? or_null(item->format) : Json(nullptr);
    payload["historyId"] = std::move(history_id);
    payload["id"] = run.id;
    payload["thumbnail"] = item ? or_null(item->thumbnail) : Json(nullptr);
    payload["title"] = item ? Json(item->title) : Json(nullptr);
    payload["uploader"] = item ? or_null(item->uploader) : Json(nullptr);
    payload["url"] = item ? Json(item->url) : Json(nullptr);
    run.app.emit("download-complete", std::move(payload));
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text.push_back('\n');
        text += lines[i];
    }
    return text;
}

std::vector<std::string> command_line(const DownloadJob& job) {
    fs::path ffmpeg = locate_sidecar("ffmpeg");
    std::vector<std::string> base = ytdlp_base_args();
    return ytdlp_download_args(job, std::move(base), ffmpeg);
}

SpawnedProcess start_ytdlp(const std::vector<std::string>& args, asio::any_io_executor executor) {
    ProcessCommand command = sidecar_command_new("yt-dlp");
    for (const auto& arg : args) command.arg(arg);
    command.envs(sidecar_env());
    return sidecar_spawn(command, std::move(executor));
}

void handle_stdout_line(const Run& run, const std::string& line,
                        std::optional<std::string>& last_destination) {
    if (auto info = parse_progress_line(line)) {
        if (run.queue->update_progress(run.id, run.generation, *info)) {
            run.app.emit("download-progress", download_progress_payload(run.id, *info));
        }
    }
    if (auto destination = parse_destination_line(line)) last_destination = std::move(destination);
    if (is_merge_line(line) && run.queue->mark_merging(run.id, run.generation)) {
        Json payload = Json::object();
        payload["id"] = run.id;
        payload["status"] = "merging";
        run.app.emit("download-status", std::move(payload));
    }
}

asio::awaitable<void> download_worker(const Run& run) {
    std::optional<DownloadJob> job = run.queue->get_job(run.id);
    if (!job) co_return;
    bool has_slot = co_await wait_for_slot(run);
    if (!has_slot) co_return;

    std::vector<std::string> args;
    try {
        args = command_line(*job);
    } catch (const AppError& e) {
        emit_download_error(run, e.message());
        co_return;
    }

    SpawnedProcess process;
    try {
        asio::any_io_executor executor = co_await asio::this_coro::executor;
        process = start_ytdlp(args, std::move(executor));
    } catch (const ProcessError& e) {
        emit_download_error(run, e.what());
        co_return;
    }
    if (DownloadQueue::Child stale =
            run.queue->store_child(run.id, run.generation, process.child)) {
        co_await kill_child_blocking(run.app.runtime, std::move(stale));
        co_return;
    }
    // A pause or cancel that came while yt-dlp was starting found no process to kill.
    if (run.queue->get_item_status(run.id) != DownloadStatus::Downloading) {
        co_await kill_own_child(run);
        co_return;
    }

    std::optional<std::string> last_destination;
    std::vector<std::string> error_lines;
    for (;;) {
        std::optional<ProcessEvent> event = co_await process.events->recv();
        if (!event) {
            // Without the termination record nobody can tell how yt-dlp ended: it is stopped,
            // and the entry must not stay "downloading" for ever.
            co_await kill_own_child(run);
            emit_download_error(
                run, internal_error("yt-dlp stopped reporting before it ended").message());
            co_return;
        }
        switch (event->kind) {
            case ProcessEvent::Kind::Stdout:
            case ProcessEvent::Kind::Stderr: {
                const std::string decoded = utf8_lossy(event->text);
                const std::string line(trim_unicode_whitespace(decoded));
                if (line.empty()) break;
                if (event->kind == ProcessEvent::Kind::Stdout) {
                    handle_stdout_line(run, line, last_destination);
                } else {
                    if (auto destination = parse_destination_line(line)) {
                        last_destination = std::move(destination);
                    }
                    error_lines.push_back(line);
                }
                break;
            }
            case ProcessEvent::Kind::Error:
                // The output can no longer be followed: stop the program before reporting.
                co_await kill_own_child(run);
                emit_download_error(run, event->text);
                co_return;
            case ProcessEvent::Kind::Terminated: {
                if (!run.queue->is_current_run(run.id, run.generation)) co_return;
                auto status = run.queue->get_item_status(run.id);
                if (status == DownloadStatus::Paused || status == DownloadStatus::Cancelled) {
                    co_return;
                }
                if (event->code == 0) {
                    co_await complete_download(run, *job, last_destination);
                } else {
                    emit_download_error(run,
                                        classify_ytdlp_error(join_lines(error_lines)).message());
                }
                co_return;
            }
        }
    }
}

}  // namespace

Json download_progress_payload(const std::string& id, const ProgressInfo& info) {
    Json payload = Json::object();
    payload["id"] = id;
    payload["percent"] = info.percent.value_or(0.0);
    payload["speed"] = or_null(info.speed);
    payload["eta"] = or_null(info.eta);
    payload["downloaded"] = or_null(info.downloaded);
    payload["total"] = or_null(info.total);
    return payload;
}

Json download_error_payload(const std::string& id, const std::string& message) {
    Json payload = Json::object();
    payload["error"] = message;
    payload["id"] = id;
    return payload;
}

bool is_merge_line(std::string_view line) {
    for (std::string_view prefix :
         {"[Merger]", "[ffmpeg] Merging", "[VideoConvertor] Converting"}) {
        if (line.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

asio::awaitable<void> run_download_task(AppHandle& app, std::shared_ptr<DownloadQueue> queue,
                                        std::string id, std::uint64_t generation) {
    Run run{app, queue, id, generation};
    std::optional<std::string> unexpected;
    try {
        co_await download_worker(run);
    } catch (const std::exception& e) {
        unexpected = e.what();
    }
    if (unexpected) {
        // Nothing may leave an entry "downloading" with nobody watching it.
        co_await kill_own_child(run);
        emit_download_error(run, internal_error(*unexpected).message());
    }
    queue->release_run(id, generation);
}

}  // namespace reelhold
