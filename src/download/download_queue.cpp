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

bool DownloadQueue::is_current_locked(const std::string& id, std::uint64_t generation) const {
    auto it = generations_.find(id);
    return it != generations_.end() && it->second == generation;
}

void DownloadQueue::push_item(DownloadItem item) {
    std::lock_guard lock(mutex_);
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

DownloadQueue::Stop DownloadQueue::stop_entry(const std::string& id,
                                              std::initializer_list<DownloadStatus> from,
                                              DownloadStatus to) {
    std::lock_guard lock(mutex_);
    auto* item = find_locked(id);
    if (!item) return {StatusChange::NotFound, nullptr};
    if (std::find(from.begin(), from.end(), item->status) == from.end()) {
        return {StatusChange::Unchanged, nullptr};
    }
    item->status = to;
    Child child;
    if (auto it = children_.find(id); it != children_.end()) {
        child = std::move(it->second.second);
        children_.erase(it);
    }
    return {StatusChange::Changed, std::move(child)};
}

std::optional<std::uint64_t> DownloadQueue::requeue_with_new_run(const std::string& id,
                                                                 DownloadStatus from) {
    std::lock_guard lock(mutex_);
    auto* item = find_locked(id);
    if (!item || item->status != from) return std::nullopt;
    item->status = DownloadStatus::Queued;
    return ++generations_[id];
}

void DownloadQueue::insert_job(const std::string& id, DownloadJob job) {
    std::lock_guard lock(mutex_);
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
    return max_concurrency_;
}

void DownloadQueue::set_max_concurrency(std::uint32_t n) {
    std::lock_guard lock(mutex_);
    max_concurrency_ = n == 0 ? 1 : n;
}

std::uint64_t DownloadQueue::begin_run(const std::string& id) {
    std::lock_guard lock(mutex_);
    return ++generations_[id];
}

bool DownloadQueue::is_current_run(const std::string& id, std::uint64_t generation) const {
    std::lock_guard lock(mutex_);
    return is_current_locked(id, generation);
}

bool DownloadQueue::try_acquire_slot(const std::string& id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return false;
    std::size_t limit = max_concurrency_ == 0 ? 1 : max_concurrency_;
    if (active_.size() >= limit) return false;
    auto* item = find_locked(id);
    if (!item || item->status != DownloadStatus::Queued) return false;
    item->status = DownloadStatus::Downloading;
    // An older run of the same id may still hold its slot: replacing it keeps the count right.
    active_.insert_or_assign(id, generation);
    return true;
}

DownloadQueue::SlotPoll DownloadQueue::poll_slot(const std::string& id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return SlotPoll::Stop;
    auto* item = find_locked(id);
    if (!item || item->status != DownloadStatus::Queued) return SlotPoll::Stop;
    std::size_t limit = max_concurrency_ == 0 ? 1 : max_concurrency_;
    if (active_.size() >= limit) return SlotPoll::Wait;
    item->status = DownloadStatus::Downloading;
    active_.insert_or_assign(id, generation);
    return SlotPoll::Acquired;
}

bool DownloadQueue::update_progress(const std::string& id, std::uint64_t generation,
                                    const ProgressInfo& info) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return false;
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
    if (!is_current_locked(id, generation)) return false;
    auto* item = find_locked(id);
    if (!item || item->status != DownloadStatus::Downloading) return false;
    item->status = DownloadStatus::Merging;
    return true;
}

bool DownloadQueue::mark_completed(const std::string& id, std::uint64_t generation,
                                   std::string path) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return false;
    auto* item = find_locked(id);
    if (!item || is_stopped_by_user(item->status)) return false;
    item->output_path = std::move(path);
    item->status = DownloadStatus::Completed;
    return true;
}

bool DownloadQueue::mark_failed(const std::string& id, std::uint64_t generation,
                                std::string message) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return false;
    auto* item = find_locked(id);
    if (!item || is_stopped_by_user(item->status)) return false;
    item->status = DownloadStatus::Failed;
    item->error = std::move(message);
    return true;
}

void DownloadQueue::release_run(const std::string& id, std::uint64_t generation) {
    Child dropped;  // released after the lock, though dropping never kills
    std::lock_guard lock(mutex_);
    if (auto it = active_.find(id); it != active_.end() && it->second == generation) {
        active_.erase(it);
    }
    if (auto it = children_.find(id); it != children_.end() && it->second.first == generation) {
        dropped = std::move(it->second.second);
        children_.erase(it);
    }
}

DownloadQueue::Child DownloadQueue::store_child(const std::string& id, std::uint64_t generation,
                                                Child child) {
    std::lock_guard lock(mutex_);
    if (!is_current_locked(id, generation)) return child;
    children_.insert_or_assign(id, std::make_pair(generation, std::move(child)));
    return nullptr;
}

DownloadQueue::Child DownloadQueue::take_child(const std::string& id, std::uint64_t generation) {
    std::lock_guard lock(mutex_);
    auto it = children_.find(id);
    if (it == children_.end() || it->second.first != generation) return nullptr;
    Child child = std::move(it->second.second);
    children_.erase(it);
    return child;
}

asio::awaitable<void> DownloadQueue::take_and_kill_child(Runtime& runtime, std::string id) {
    Child child;
    {
        std::lock_guard lock(mutex_);
        auto it = children_.find(id);
        if (it == children_.end()) co_return;
        child = std::move(it->second.second);
        children_.erase(it);
    }
    co_await kill_child_blocking(runtime, std::move(child));
}

void start_run(AppHandle& app, std::shared_ptr<DownloadQueue> queue, std::string id) {
    std::uint64_t generation = queue->begin_run(id);
    spawn_run(app, std::move(queue), std::move(id), generation);
}

void spawn_run(AppHandle& app, std::shared_ptr<DownloadQueue> queue, std::string id,
               std::uint64_t generation) {
    app.runtime.spawn(run_download_task(app, std::move(queue), std::move(id), generation));
}

namespace {

// Runs on the blocking pool. A plain coroutine function on purpose: g++ 12 destroys the
// captures of a coroutine lambda handed to co_spawn twice, which would drop the handle early.
asio::awaitable<void> kill_on_this_thread(DownloadQueue::Child child) {
    child->kill();
    co_return;
}

}  // namespace

asio::awaitable<void> kill_child_blocking(Runtime& runtime, DownloadQueue::Child child) {
    if (!child) co_return;
    try {
        auto kill = kill_on_this_thread(std::move(child));
        co_await asio::co_spawn(runtime.blocking(), std::move(kill), asio::use_awaitable);
    } catch (...) {
        // The program may already be gone; either way there is nothing left to do.
    }
}

}  // namespace reelhold
