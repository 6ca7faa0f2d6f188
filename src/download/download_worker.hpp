// The task of one run of a queue entry: it waits for a download slot, runs yt-dlp, keeps the
// entry's progress and reports to the page with "download-progress", "download-status",
// "download-complete" and "download-error". A run that has been superseded (resumed or
// retried since) or whose entry was paused or cancelled ends without a word.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "download/progress_parser.hpp"

namespace reelhold {

class DownloadQueue;

// How often a waiting run looks for a free slot.
inline constexpr std::chrono::milliseconds kSlotPollInterval{400};

// Runs the download and then gives back whatever the run still holds in the queue.
asio::awaitable<void> run_download_task(AppHandle& app, std::shared_ptr<DownloadQueue> queue,
                                        std::string id, std::uint64_t generation);

// The event payloads, keys in the order the page receives them.
nlohmann::ordered_json download_progress_payload(const std::string& id, const ProgressInfo& info);
nlohmann::ordered_json download_error_payload(const std::string& id, const std::string& message);

// True for the stdout lines with which yt-dlp starts merging or converting the download.
bool is_merge_line(std::string_view line);

}  // namespace reelhold
