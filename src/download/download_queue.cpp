/*
 * Implements the queue's operations over an entry vector indexed by id, a job map and the run
 * table, all guarded by the one mutex. Operations that end or start runs collect the stop to
 * cancel and the waiters to wake inside the lock, and act on them only after it is released. A run
 * begins with begin_run or a requeue; its task then waits for a slot, writes progress and outcomes
 * checked against its generation, and ends with release_run, which hands the slot on. start_run
 * and spawn_run launch that task on the application's runtime.
 */
#include "download/download_queue.hpp"

#include <algorithm>

#include "download/download_worker.hpp"

namespace reelhold {

// Entries are never removed, so a position stays valid; the first entry of an id is the one
// every operation finds.
DownloadItem* DownloadQueue::find_locked(const std::string& id) {
    auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &items_[it->second];
}

const DownloadItem* DownloadQueue::find_locked(const std::string& id) const {
    auto it = positions_.find(id);
    return it == positions_.end() ? nullptr : &items_[it->second];
}

void DownloadQueue::push_item(DownloadItem item) {
    std::lock_guard lock(mutex_);
    // The index is taken before push_back, so it is the new entry's position: with three entries
    // it is 3. emplace keeps an existing key, so a second entry with the same id is listed but
    // never found by id.
    positions_.emplace(item.id, items_.size());
    items_.push_back(std::move(item));
}

std::vector<DownloadItem> DownloadQueue::list_items() const {
    std::lock_guard lock(mutex_);
    return items_;
}

std::optional<DownloadItem> DownloadQueue::get_item(const std::string& id) const {
    std::lock_guard lock(mutex_);
    if (const auto* item = find_locked(id)) return *item;
    return std::nullopt;
}

std::optional<DownloadStatus> DownloadQueue::get_item_status(const std::string& id) const {
    std::lock_guard lock(mutex_);
    if (const auto* item = find_locked(id)) return item->status;
    return std::nullopt;
}

bool DownloadQueue::set_item_status(const std::string& id, DownloadStatus status) {
    std::lock_guard lock(mutex_);
    auto* item = find_locked(id);
    if (!item) return false;
    item->status = status;
    return true;
}

DownloadQueue::Wakes DownloadQueue::grant_locked() {
    // The first callback lets a waiting run have a slot only while its entry exists and is still
    // queued; the second marks the entry downloading in the same critical section as the grant, so
    // no command can change the status between the two.
    return runs_.grant_slots(
        [this](const std::string& id, std::uint64_t) {
            const auto* item = find_locked(id);
            return item && item->status == DownloadStatus::Queued;
        },
        [this](const std::string& id, std::uint64_t) {
            find_locked(id)->status = DownloadStatus::Downloading;
        });
}

void DownloadQueue::wake_all(Wakes wakes) {
    for (const auto& wake : wakes) wake();
}

void DownloadQueue::cancel(const CancelHandle& stop) {
    if (stop) stop->cancel();
}

DownloadQueue::StatusChange DownloadQueue::stop_entry(const std::string& id,
                                                      std::initializer_list<DownloadStatus> from,
                                                      DownloadStatus to) {
    Wakes wakes;
    CancelHandle stop;
    {
        std::lock_guard lock(mutex_);
        auto* item = find_locked(id);
        if (!item) return StatusChange::NotFound;
        // For example, pausing a failed entry finds Failed outside {Queued, Downloading, Merging}
        // and returns Unchanged without touching the run.
        if (std::find(from.begin(), from.end(), item->status) == from.end()) {
            return StatusChange::Unchanged;
        }
        item->status = to;
        // Both are taken in the critical section that changed the status, so they belong to the
        // run that was current at that moment.
        stop = runs_.current_stop(id);
        wakes = runs_.dismiss_waiters(id);
    }
    cancel(stop);
    wake_all(std::move(wakes));
    return StatusChange::Changed;
}

std::optional<std::uint64_t> DownloadQueue::requeue_with_new_run(const std::string& id,
                                                                 DownloadStatus from) {
    Wakes wakes;
    RunTable::Begun begun{};
    {
        std::lock_guard lock(mutex_);
        auto* item = find_locked(id);
        // The status must equal `from` exactly; a missing entry and any other status both answer
        // nothing, and no run is begun.
        if (!item || item->status != from) return std::nullopt;
        item->status = DownloadStatus::Queued;
        wakes = runs_.dismiss_waiters(id);
        // The new generation becomes current and is enqueued behind runs begun earlier; the run it
        // replaces has its stop cancelled after unlocking.
        begun = runs_.begin_run(id);
        runs_.enqueue(id, begun.generation);
    }
    cancel(begun.superseded);
    wake_all(std::move(wakes));
    return begun.generation;
}

void DownloadQueue::insert_job(const std::string& id, DownloadJob job) {
    std::lock_guard lock(mutex_);
    // Unlike push_item, a second job for the same id replaces the first.
    jobs_.insert_or_assign(id, std::move(job));
}

std::optional<DownloadJob> DownloadQueue::get_job(const std::string& id) const {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return std::nullopt;
    return it->second;
}

std::uint32_t DownloadQueue::max_concurrency() const {
    std::lock_guard lock(mutex_);
    return runs_.limit();
}

void DownloadQueue::set_max_concurrency(std::uint32_t n) {
    Wakes wakes;
    {
        std::lock_guard lock(mutex_);
        runs_.set_limit(n);
        // Granting right after the limit changes lets a raised limit start waiting runs without
        // waiting for a slot to be given back.
        wakes = grant_locked();
    }
    wake_all(std::move(wakes));
}

std::uint64_t DownloadQueue::begin_run(const std::string& id) {
    Wakes wakes;
    RunTable::Begun begun{};
    {
        std::lock_guard lock(mutex_);
        wakes = runs_.dismiss_waiters(id);
        begun = runs_.begin_run(id);
        runs_.enqueue(id, begun.generation);
    }
    cancel(begun.superseded);
    wake_all(std::move(wakes));
    return begun.generation;
}

bool DownloadQueue::is_current_run(const std::string& id, std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return runs_.is_current(id, generation);
}

CancelHandle DownloadQueue::run_stop(const std::string& id, std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return runs_.stop_of(id, generation);
}

asio::awaitable<bool> DownloadQueue::wait_for_slot(std::string id, std::uint64_t generation) {
    auto executor = co_await asio::this_coro::executor;
    bool granted = co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, &id, generation, executor](auto handler) {
            // The handler is moved into a shared pointer so the wake can be copied; the wake posts
            // to the coroutine's executor, so the run resumes there rather than inside whoever
            // calls wake_all, even when grant_locked below hands this run its slot at once.
            auto resume = std::make_shared<decltype(handler)>(std::move(handler));
            auto wake = [resume, executor](bool granted) {
                asio::post(executor, [resume, granted] { (*resume)(granted); });
            };
            Wakes wakes;
            {
                std::lock_guard lock(mutex_);
                runs_.arrive(id, generation, std::move(wake));
                wakes = grant_locked();
            }
            wake_all(std::move(wakes));
        },
        asio::use_awaitable);
    co_return granted;
}

bool DownloadQueue::update_progress(const std::string& id, std::uint64_t generation,
                                    const ProgressInfo& info) {
    std::lock_guard lock(mutex_);
    if (!runs_.is_current(id, generation)) return false;
    auto* item = find_locked(id);
    if (!item) return false;
    item->progress = info.percent.value_or(0);
    item->speed = info.speed;
    item->eta = info.eta;
    item->downloaded = info.downloaded;
    item->total = info.total;
    return true;
}

namespace {

bool is_stopped_by_user(DownloadStatus status) {
    return status == DownloadStatus::Paused || status == DownloadStatus::Cancelled;
}

}  // namespace

bool DownloadQueue::mark_merging(const std::string& id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!runs_.is_current(id, generation)) return false;
    auto* item = find_locked(id);
    // Merging is reached only from downloading, so a repeated merge line, or one after a pause,
    // returns false and the caller emits no event.
    if (!item || item->status != DownloadStatus::Downloading) return false;
    item->status = DownloadStatus::Merging;
    return true;
}

bool DownloadQueue::mark_completed(const std::string& id, std::uint64_t generation,
                                   std::string path) {
    std::lock_guard lock(mutex_);
    if (!runs_.is_current(id, generation)) return false;
    auto* item = find_locked(id);
    // A run that finishes after a pause or cancel returns false, leaving the entry paused or
    // cancelled; any other status, merging or downloading for instance, becomes completed.
    if (!item || is_stopped_by_user(item->status)) return false;
    item->output_path = std::move(path);
    item->status = DownloadStatus::Completed;
    return true;
}

bool DownloadQueue::mark_failed(const std::string& id, std::uint64_t generation,
                                std::string message) {
    std::lock_guard lock(mutex_);
    if (!runs_.is_current(id, generation)) return false;
    auto* item = find_locked(id);
    if (!item || is_stopped_by_user(item->status)) return false;
    item->status = DownloadStatus::Failed;
    item->error = std::move(message);
    return true;
}

void DownloadQueue::release_run(const std::string& id, std::uint64_t generation) {
    Wakes wakes;
    {
        std::lock_guard lock(mutex_);
        runs_.release(id, generation);
        // Granting after the release passes the freed slot to the next waiting run.
        wakes = grant_locked();
    }
    wake_all(std::move(wakes));
}

void start_run(const DownloadServices& services, std::shared_ptr<DownloadQueue> queue,
               std::string id) {
    // begin_run comes first so the generation is current and enqueued before the task that waits
    // on it is spawned.
    std::uint64_t generation = queue->begin_run(id);
    spawn_run(services, std::move(queue), std::move(id), generation);
}

void spawn_run(const DownloadServices& services, std::shared_ptr<DownloadQueue> queue,
               std::string id, std::uint64_t generation) {
    // The task holds the queue's shared pointer, keeping the queue alive for as long as the task
    // runs.
    services.runtime.spawn(
        run_download_task(services, std::move(queue), std::move(id), generation));
}

}  // namespace reelhold
