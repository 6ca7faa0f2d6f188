// DownloadQueue: every download entry started since launch, the launch parameters and current
// run of each, the slots that running downloads hold, their yt-dlp processes, and the parallel
// limit. One mutex guards all of it; every operation is one short critical section and none
// waits while holding it. Killing a process happens outside the lock, on the blocking pool.
//
// Each run of an entry has a generation number. Starting a run (first start, resume, retry)
// makes every older run of the entry stale, and the operations a run writes with refuse a stale
// run, so a superseded run can neither change the entry nor keep a slot or a process.
//
// A status change that depends on the status it replaces is one compare-and-set: the commands
// change an entry only when it still has the status they allow, and a run's outcome never
// replaces "paused" or "cancelled", so a pause or cancel that meets a finishing run always wins
// or always loses as a whole.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app_handle.hpp"
#include "core/runtime.hpp"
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

    enum class StatusChange { Changed, Unchanged, NotFound };
    struct Stop {
        StatusChange change;
        Child child;  // the process to kill (kill_child_blocking), when one was stored
    };
    // Pause and cancel: when the entry's status is one of `from` it becomes `to`, and the id's
    // stored process is taken out in the same critical section, so the kill can only reach the
    // process of the run that was stopped.
    Stop stop_entry(const std::string& id, std::initializer_list<DownloadStatus> from,
                    DownloadStatus to);

    // Resume and retry: when the entry's status is `from`, it becomes queued and the id's next
    // run generation is begun in the same critical section, so no older run can take the slot
    // of the queued entry in between. Answers the new generation, or nothing.
    std::optional<std::uint64_t> requeue_with_new_run(const std::string& id, DownloadStatus from);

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

    enum class SlotPoll { Acquired, Wait, Stop };
    // One look of a waiting run, in one critical section: Stop when the run is stale or the
    // entry is gone or no longer queued; else the slot as try_acquire_slot takes it, or Wait.
    SlotPoll poll_slot(const std::string& id, std::uint64_t generation);

    // These write only for the current run of an existing entry, and say whether they did.
    // The outcomes leave a paused or cancelled entry as it is; merging only follows downloading.
    bool update_progress(const std::string& id, std::uint64_t generation, const ProgressInfo& info);
    bool mark_merging(const std::string& id, std::uint64_t generation);
    bool mark_completed(const std::string& id, std::uint64_t generation, std::string path);
    bool mark_failed(const std::string& id, std::uint64_t generation, std::string message);

    // Gives back the slot and forgets the process of this run; a newer run's stay.
    void release_run(const std::string& id, std::uint64_t generation);

    // Keeps the process of a current run and answers nullptr; for a stale run the handle is
    // handed back and the caller must kill it (kill_child_blocking).
    [[nodiscard]] Child store_child(const std::string& id, std::uint64_t generation, Child child);

    // Removes and answers the process of this run, when it is the one stored.
    [[nodiscard]] Child take_child(const std::string& id, std::uint64_t generation);

    // Removes the id's process, whatever run it belongs to, and kills it on the blocking pool;
    // completes once the kill has run. The queue must outlive the wait (callers hold a handle).
    asio::awaitable<void> take_and_kill_child(Runtime& runtime, std::string id);

  private:
    DownloadItem* find_locked(const std::string& id);
    const DownloadItem* find_locked(const std::string& id) const;
    bool is_current_locked(const std::string& id, std::uint64_t generation) const;

    mutable std::mutex mutex_;
    std::vector<DownloadItem> items_;
    std::unordered_map<std::string, std::size_t> positions_;  // id -> its first entry in items_
    std::unordered_map<std::string, std::uint64_t> active_;   // slot holders: id -> generation
    std::unordered_map<std::string, std::pair<std::uint64_t, Child>> children_;
    std::unordered_map<std::string, DownloadJob> jobs_;
    std::unordered_map<std::string, std::uint64_t> generations_;  // latest run of each id
    std::uint32_t max_concurrency_ = 3;
};

// Begins a new run of the entry and starts its download task, detached.
void start_run(AppHandle& app, std::shared_ptr<DownloadQueue> queue, std::string id);

// Starts the download task of a run already begun (begin_run, requeue_with_new_run), detached.
void spawn_run(AppHandle& app, std::shared_ptr<DownloadQueue> queue, std::string id,
               std::uint64_t generation);

// Kills the process on the runtime's blocking pool; a failed kill is ignored.
asio::awaitable<void> kill_child_blocking(Runtime& runtime, DownloadQueue::Child child);

}  // namespace reelhold
