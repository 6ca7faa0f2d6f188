// Folder src/download/: the download engine and its commands. May include the floors below it,
// paths/, settings/, database/; never another subsystem.
//
// DownloadQueue: every download entry started since launch, the launch parameters and current
// run of each, the slots that running downloads hold, the stop each run's yt-dlp runs under, and
// the parallel limit (the runs, slots and stops kept in a RunTable). One mutex guards all of it;
// every operation is one short critical section and none waits while holding it. Stops are
// cancelled (which kills the run's program) and waiting runs are woken after unlocking.
//
// A run waits for its slot without looking: it is enqueued when it begins, in the order the
// commands began runs, and is woken when a slot is handed to it (a slot is given back, the limit
// rises) or when it must end (paused, cancelled, superseded while it waited).
//
// Each run of an entry has a generation number. Starting a run (first start, resume, retry)
// makes every older run of the entry stale and cancels its stop, and the operations a run writes
// with refuse a stale run, so a superseded run can neither change the entry nor keep a slot or a
// process.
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

#include "core/runtime.hpp"
#include "download/download_item.hpp"
#include "download/progress_parser.hpp"
#include "jobs/cancel_token.hpp"
#include "jobs/run_table.hpp"

namespace reelhold {

struct DownloadServices;

class DownloadQueue {
  public:
    // Entries are appended and never removed; ids are not checked for uniqueness.
    void push_item(DownloadItem item);
    std::vector<DownloadItem> list_items() const;
    std::optional<DownloadItem> get_item(const std::string& id) const;
    std::optional<DownloadStatus> get_item_status(const std::string& id) const;
    // Sets the status whatever it was; false when there is no such entry.
    bool set_item_status(const std::string& id, DownloadStatus status);

    enum class StatusChange { Changed, Unchanged, NotFound };
    // Pause and cancel: when the entry's status is one of `from` it becomes `to`, and the stop of
    // the id's current run is cancelled once the status has changed, so the kill reaches only
    // the program of the run that was stopped, and has been sent when this returns. A run of the
    // id still waiting for a slot ends.
    StatusChange stop_entry(const std::string& id, std::initializer_list<DownloadStatus> from,
                            DownloadStatus to);

    // Resume and retry: when the entry's status is `from`, it becomes queued and the id's next
    // run is begun in the same critical section, so no older run can take the slot of the
    // queued entry in between. Answers the new generation, or nothing.
    std::optional<std::uint64_t> requeue_with_new_run(const std::string& id, DownloadStatus from);

    void insert_job(const std::string& id, DownloadJob job);
    std::optional<DownloadJob> get_job(const std::string& id) const;

    std::uint32_t max_concurrency() const;
    // Never below 1; no upper bound. A higher limit starts waiting runs at once.
    void set_max_concurrency(std::uint32_t n);

    // The id's next run generation (the first is 1), which becomes the current run and waits
    // for a slot behind the runs begun before it. The run it supersedes is stopped.
    std::uint64_t begin_run(const std::string& id);
    bool is_current_run(const std::string& id, std::uint64_t generation) const;
    // The stop the run's program runs under (supervised_run); already cancelled for a stale run.
    CancelHandle run_stop(const std::string& id, std::uint64_t generation) const;

    // Waits until a slot has been handed to the run (true), or the run must end (false).
    asio::awaitable<bool> wait_for_slot(std::string id, std::uint64_t generation);

    // These write only for the current run of an existing entry, and say whether they did.
    // The outcomes leave a paused or cancelled entry as it is; merging only follows downloading.
    bool update_progress(const std::string& id, std::uint64_t generation, const ProgressInfo& info);
    bool mark_merging(const std::string& id, std::uint64_t generation);
    bool mark_completed(const std::string& id, std::uint64_t generation, std::string path);
    bool mark_failed(const std::string& id, std::uint64_t generation, std::string message);

    // Gives back the slot and forgets the stop of this run; a newer run's stay. The slot goes to
    // the next waiting run.
    void release_run(const std::string& id, std::uint64_t generation);

  private:
    using Wakes = std::vector<RunTable::PendingWake>;
    DownloadItem* find_locked(const std::string& id);
    const DownloadItem* find_locked(const std::string& id) const;
    Wakes grant_locked();
    static void wake_all(Wakes wakes);
    static void cancel(const CancelHandle& stop);

    mutable std::mutex mutex_;
    std::vector<DownloadItem> items_;
    std::unordered_map<std::string, std::size_t> positions_;  // id -> its first entry in items_
    std::unordered_map<std::string, DownloadJob> jobs_;
    RunTable runs_;
};

// Begins a new run of the entry and starts its download task, detached.
void start_run(const DownloadServices& services, std::shared_ptr<DownloadQueue> queue,
               std::string id);

// Starts the download task of a run already begun (begin_run, requeue_with_new_run), detached.
void spawn_run(const DownloadServices& services, std::shared_ptr<DownloadQueue> queue,
               std::string id, std::uint64_t generation);

}  // namespace reelhold
