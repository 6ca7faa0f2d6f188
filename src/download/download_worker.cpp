#include "download/download_worker.hpp"

#include <filesystem>
#include <vector>

#include "core/app_error.hpp"
#include "core/json_null.hpp"
#include "core/path_text.hpp"
#include "core/quiet_removal.hpp"
#include "core/text.hpp"
#include "database/history.hpp"
#include "download/destination_line.hpp"
#include "download/download_queue.hpp"
#include "download/format_selector.hpp"
#include "download/ytdlp_args.hpp"
#include "download/ytdlp_failure.hpp"
#include "paths/path_gate.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"

namespace reelhold {
namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

struct Run {
    const DownloadServices& services;
    std::shared_ptr<DownloadQueue> queue;
    std::string id;
    std::uint64_t generation;

    void emit(const std::string& event, Json payload) const {
        services.shell.emit(event, std::move(payload));
    }
};

// The failure of a current run: the entry becomes failed and the page hears of it. A stale,
// paused or cancelled run writes and says nothing.
void emit_download_error(const Run& run, const std::string& message) {
    if (run.queue->mark_failed(run.id, run.generation, message)) {
        run.emit("download-error", download_error_payload(run.id, message));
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

// Answers the finished file's path, or nothing when the run no longer counts.
asio::awaitable<std::optional<std::string>> complete_download(
    const Run& run, const DownloadJob& job, const std::optional<std::string>& last_destination) {
    FinishedFile file = finished_file(last_destination, job);
    if (!run.queue->mark_completed(run.id, run.generation, file.path)) co_return std::nullopt;
    std::optional<DownloadItem> item = run.queue->get_item(run.id);

    // The last progress line of a merged download gives the size of the audio stream alone,
    // so the size of the finished file wins whenever there is one.
    std::optional<std::uint64_t> filesize = file.size;
    if (!filesize && item) filesize = item->total;

    Json history_id = nullptr;
    auto pool = run.services.database ? run.services.database() : nullptr;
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
    payload["duration"] = finite_or_null(duration);
    payload["filePath"] = file.path;
    payload["filesize"] = or_null(filesize);
    payload["format"] = item ? or_null(item->format) : Json(nullptr);
    payload["historyId"] = std::move(history_id);
    payload["id"] = run.id;
    payload["thumbnail"] = item ? or_null(item->thumbnail) : Json(nullptr);
    payload["title"] = item ? Json(item->title) : Json(nullptr);
    payload["uploader"] = item ? or_null(item->uploader) : Json(nullptr);
    payload["url"] = item ? Json(item->url) : Json(nullptr);
    run.emit("download-complete", std::move(payload));
    co_return file.path;
}

std::vector<std::string> command_line(const DownloadJob& job) {
    fs::path ffmpeg = locate_sidecar("ffmpeg");
    std::vector<std::string> base = ytdlp_base_args();
    return ytdlp_download_args(job, std::move(base), ffmpeg);
}

// What this run's yt-dlp said about the files it wrote.
struct RunFiles {
    std::optional<std::string> last_destination;  // the file named last: the finished one
    std::vector<std::string> downloaded;          // the files this run downloaded itself
};

void handle_stdout_line(const Run& run, const std::string& line, RunFiles& files) {
    if (auto info = parse_progress_line(line)) {
        if (run.queue->update_progress(run.id, run.generation, *info)) {
            run.emit("download-progress", download_progress_payload(run.id, *info));
        }
    }
    if (auto destination = parse_destination_line(line)) {
        files.last_destination = std::move(destination);
    }
    if (auto downloading = parse_download_destination(line)) {
        files.downloaded.push_back(std::move(*downloading));
    }
    if (is_merge_line(line) && run.queue->mark_merging(run.id, run.generation)) {
        Json payload = Json::object();
        payload["id"] = run.id;
        payload["status"] = "merging";
        run.emit("download-status", std::move(payload));
    }
}

// A path yt-dlp named, when its folder lies inside the download's folder.
std::optional<fs::path> inside_folder(const std::string& named, const DownloadJob& job) {
    std::error_code ec;
    fs::path path(named);
    fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec || !is_inside_root(parent, job.output_dir)) return std::nullopt;
    return parent / path.filename();
}

// An audio download keeps the file it extracted from (yt-dlp is told to): that file goes only
// when this run downloaded it, so a file of the same name that was there before stays.
void remove_extraction_sources(const RunFiles& files, const DownloadJob& job,
                               const std::string& finished) {
    if (!is_audio_choice(job.format)) return;
    std::error_code ec;
    const fs::path kept = fs::weakly_canonical(fs::path(finished), ec);
    for (const std::string& named : files.downloaded) {
        auto path = inside_folder(named, job);
        if (path && *path != kept) remove_regular_file_ignoring_failure(*path);
    }
}

// After a failure for lack of disk space the partial files of this run would only keep the disk
// full: they go. (A paused download keeps them to resume from.)
void remove_partial_files(const RunFiles& files, const DownloadJob& job) {
    for (const std::string& named : files.downloaded) {
        auto path = inside_folder(named, job);
        if (!path) continue;
        remove_regular_file_ignoring_failure(fs::path(path->native() + ".part"));
        remove_regular_file_ignoring_failure(fs::path(path->native() + ".ytdl"));
        const std::string fragments = path->filename().native() + ".part-Frag";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(path->parent_path(), ec)) {
            if (entry.path().filename().native().rfind(fragments, 0) == 0) {
                remove_regular_file_ignoring_failure(entry.path());
            }
        }
    }
}

std::string decoded_line(const std::string& raw) {
    const std::string decoded = utf8_lossy(raw);
    return std::string(trim_unicode_whitespace(decoded));
}

asio::awaitable<void> download_worker(const Run& run) {
    std::optional<DownloadJob> job = run.queue->get_job(run.id);
    if (!job) co_return;
    bool has_slot = co_await run.queue->wait_for_slot(run.id, run.generation);
    if (!has_slot) co_return;

    ProcessCommand command;
    try {
        command = sidecar_command("yt-dlp");
        for (auto& arg : command_line(*job)) command.arg(std::move(arg));
    } catch (const AppError& e) {
        emit_download_error(run, e.message());
        co_return;
    }

    RunFiles files;
    LineHandlers handlers;
    handlers.on_stdout = [&run, &files](const std::string& raw) {
        const std::string line = decoded_line(raw);
        if (!line.empty()) handle_stdout_line(run, line, files);
    };
    handlers.on_stderr = [&files](const std::string& raw) {
        if (auto destination = parse_destination_line(decoded_line(raw))) {
            files.last_destination = std::move(destination);
        }
    };
    // A pause or cancel of this entry, or a newer run of it, cancels this stop.
    CancelHandle stop = run.queue->run_stop(run.id, run.generation);
    RunEnd end;
    try {
        end = co_await supervised_run(run.services.runtime, std::move(command), std::move(stop),
                                      std::move(handlers));
    } catch (const AppError& e) {
        emit_download_error(run, e.message());
        co_return;
    }

    switch (end.how) {
        case RunEnd::How::Cancelled:
            co_return;
        case RunEnd::How::RunnerError:
            emit_download_error(run, end.error);
            co_return;
        case RunEnd::How::StreamEnded:
            // Without the termination record nobody can tell how yt-dlp ended; it has been
            // stopped, and the entry must not stay "downloading" for ever.
            emit_download_error(
                run, internal_error("yt-dlp stopped reporting before it ended").message());
            co_return;
        case RunEnd::How::Exited:
        case RunEnd::How::Signalled:
            break;
    }
    if (!run.queue->is_current_run(run.id, run.generation)) co_return;
    auto status = run.queue->get_item_status(run.id);
    if (status == DownloadStatus::Paused || status == DownloadStatus::Cancelled) co_return;
    if (end.succeeded()) {
        std::optional<std::string> finished =
            co_await complete_download(run, *job, files.last_destination);
        if (finished) remove_extraction_sources(files, *job, *finished);
        co_return;
    }
    AppError failure = ytdlp_failure(end);
    if (failure.kind() == ErrorKind::DiskFull) remove_partial_files(files, *job);
    emit_download_error(run, failure.message());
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

asio::awaitable<void> run_download_task(DownloadServices services,
                                        std::shared_ptr<DownloadQueue> queue, std::string id,
                                        std::uint64_t generation) {
    Run run{services, queue, id, generation};
    std::optional<std::string> unexpected;
    try {
        co_await download_worker(run);
    } catch (const std::exception& e) {
        unexpected = e.what();
    }
    if (unexpected) {
        // Nothing may leave an entry "downloading" with nobody watching it. (Its program is
        // gone: a supervised run ends it before it returns or throws.)
        emit_download_error(run, internal_error(*unexpected).message());
    }
    queue->release_run(id, generation);
}

}  // namespace reelhold
