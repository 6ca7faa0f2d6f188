// The task of one run of a queue entry: it waits for a download slot, runs yt-dlp, keeps the
// entry's progress and reports to the page with "download-progress", "download-status",
// "download-complete" and "download-error". A run that has been superseded (resumed or
// retried since) or whose entry was paused or cancelled ends without a word.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime.hpp"
#include "download/progress_parser.hpp"
#include "platform/shell.hpp"

namespace reelhold {

class DbPool;
class DownloadQueue;

// What a download run reaches beyond its queue: the runtime, the page's events and the
// history (the database, when it is open). Every member outlives the runs.
struct DownloadServices {
    Runtime& runtime;
    Shell& shell;
    std::function<std::shared_ptr<DbPool>()> database;
};

// Runs the download and then gives back whatever the run still holds in the queue.
asio::awaitable<void> run_download_task(DownloadServices services,
                                        std::shared_ptr<DownloadQueue> queue, std::string id,
                                        std::uint64_t generation);

// The event payloads, keys in the order the page receives them.
nlohmann::ordered_json download_progress_payload(const std::string& id, const ProgressInfo& info);
nlohmann::ordered_json download_error_payload(const std::string& id, const std::string& message);

// True for the stdout lines with which yt-dlp starts merging or converting the download.
bool is_merge_line(std::string_view line);

}  // namespace reelhold
