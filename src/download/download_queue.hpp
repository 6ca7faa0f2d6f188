// DownloadQueue: every download entry started since launch, the launch parameters and current
// run of each, the slots that running downloads hold, their yt-dlp processes, and the parallel
// limit. One mutex guards all of it; every operation is one short critical section and none
// waits while holding it. Killing a process happens outside the lock, on the blocking pool.
//
// Each run of an entry has a generation number. Starting a run (first start, resume, retry)
// makes every older run of the entry stale, and the operations a run writes with refuse a stale
// run, so a superseded run can neither change the entry nor keep a slot or a process.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_handle.hpp"
#include "app/runtime.hpp"
#include "download/download_item.hpp"
#include "download/progress_parser.hpp"
#include "process/process_runner.hpp"

namespace reelhold {

class DownloadQueue {
  public:
    using Child = std::shared_ptr<ChildHandle>;

    // Entries are appended and never removed; ids are not checked for uniqueness.
    void push_item(DownloadItem item);
    std::vector<DownloadItem> list_items() const;
    std::optional<DownloadItem> get_item(const std::string& id) const;
    std::optional<DownloadStatus> get_item_status(const std::string& id) const;
    // Sets the status whatever it was; false when there is no such entry.
    bool set_item_status(const std::string& id, DownloadStatus status);

    void insert_job(const std::string& id, DownloadJob job);
    std::optional<DownloadJob> get_job(const std::string& id) const;

    std::uint32_t max_concurrency() const;
    // Never below 1; no upper bound.
    void set_max_concurrency(std::uint32_t n);

    // The id's next run generation (the first is 1), which becomes the current run. start_run
    // does this before it starts the run's task.
    std::uint64_t begin_run(const std::string& id);
    bool is_current_run(const std::string& id, std::uint64_t generation) const;

    // Takes a slot for a current run of a queued entry when one is free, making it downloading.
    bool try_acquire_slot(const std::string& id, std::uint64_t generation);

    // These write only for the current run of an existing entry, and say whether they did.
    bool update_progress(const std::string& id, std::uint64_t generation, const ProgressInfo& info);
    bool mark_completed(const std::string& id, std::uint64_t generation, std::string path);
    bool mark_failed(const std::string& id, std::uint64_t generation, std::string message);

    // Gives back the slot and forgets the process of this run; a newer run's stay.
    void release_run(const std::string& id, std::uint64_t generation);

    // Keeps the process of a current run and answers nullptr; for a stale run the handle is
    // handed back and the caller must kill it (kill_child_blocking).
    [[nodiscard]] Child store_child(const std::string& id, std::uint64_t generation, Child child);

    // Removes the id's process, whatever run it belongs to, and kills it on the blocking pool;
    // completes once the kill has run. The queue must outlive the wait (callers hold a handle).
    asio::awaitable<void> take_and_kill_child(Runtime& runtime, std::string id);

  private:
    DownloadItem* find_locked(const std::string& id);
    const DownloadItem* find_locked(const std::string& id) const;
    bool is_current_locked(const std::string& id, std::uint64_t generation) const;

    mutable std::mutex mutex_;
    std::vector<DownloadItem> items_;
    std::unordered_map<std::string, std::uint64_t> active_;  // slot holders: id -> generation
    std::unordered_map<std::string, std::pair<std::uint64_t, Child>> children_;
    std::unordered_map<std::string, DownloadJob> jobs_;
    std::unordered_map<std::string, std::uint64_t> generations_;  // latest run of each id
    std::uint32_t max_concurrency_ = 3;
};

// Begins a new run of the entry and starts its download task, detached.
void start_run(AppHandle& app, std::shared_ptr<DownloadQueue> queue, std::string id);

// Kills the process on the runtime's blocking pool; a failed kill is ignored.
asio::awaitable<void> kill_child_blocking(Runtime& runtime, DownloadQueue::Child child);

}  // namespace reelhold
