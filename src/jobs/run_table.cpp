/*
 * Tracks, per id, the latest generation, the current run's stop, the slot holder, and a FIFO of
 * waiting runs indexed by (id, generation). begin_run() bumps the generation and swaps in a fresh
 * stop. enqueue() places the run in line, and arrive() attaches its task's wake. grant_slots()
 * walks the line, and decide() either queues a wake for the owner or keeps the answer in decided_
 * until the task arrives. release() clears only the entries that still belong to the given
 * generation.
 */
#include "jobs/run_table.hpp"

namespace reelhold {

RunTable::Begun RunTable::begin_run(const std::string& id) {
    // operator[] starts a new id at 0, so its first generation is 1.
    const std::uint64_t generation = ++generations_[id];
    auto& stop = stops_[id];
    // A new id's entry default-constructs a null handle, so superseded is nullptr.
    CancelHandle superseded = std::exchange(stop.second, make_cancel_handle());
    stop.first = generation;
    return {generation, std::move(superseded)};
}

bool RunTable::is_current(const std::string& id, std::uint64_t generation) const {
    auto it = generations_.find(id);
    return it != generations_.end() && it->second == generation;
}

void RunTable::hold_slot(const std::string& id, std::uint64_t generation) {
    holders_.insert_or_assign(id, generation);
}

void RunTable::release(const std::string& id, std::uint64_t generation) {
    RunKey run{id, generation};
    // std::list iterators stay valid across other erasures, so the index can point straight at the
    // entry.
    if (auto it = waiter_index_.find(run); it != waiter_index_.end()) {
        waiters_.erase(it->second);
        waiter_index_.erase(it);
    }
    decided_.erase(run);
    // Comparing generations keeps a newer run's slot or stop intact. For example, if run 2 took
    // over run 1's slot, holders_[id] is 2, and release(id, 1) leaves it.
    if (auto it = holders_.find(id); it != holders_.end() && it->second == generation) {
        holders_.erase(it);
    }
    if (auto it = stops_.find(id); it != stops_.end() && it->second.first == generation) {
        stops_.erase(it);
    }
}

void RunTable::enqueue(const std::string& id, std::uint64_t generation) {
    RunKey run{id, generation};
    // A second enqueue of the same run keeps its first place.
    if (waiter_index_.count(run)) return;
    auto it = waiters_.insert(waiters_.end(), Waiter{run, false, nullptr});
    waiter_index_.emplace(std::move(run), it);
}

void RunTable::arrive(const std::string& id, std::uint64_t generation, Wake wake) {
    RunKey run{id, generation};
    if (auto it = waiter_index_.find(run); it != waiter_index_.end()) {
        it->second->arrived = true;
        it->second->wake = std::move(wake);
        return;
    }
    // Decided before it came (dismissed), or never enqueued: it learns at once.
    bool granted = false;
    // A kept decision is used once. A run never enqueued learns false.
    if (auto found = decided_.find(run); found != decided_.end()) {
        granted = found->second;
        decided_.erase(found);
    }
    wake(granted);
}

void RunTable::decide(Waiter waiter, bool granted, std::vector<PendingWake>& wakes) {
    waiter_index_.erase(waiter.run);
    if (waiter.wake) {
        wakes.push_back(PendingWake{std::move(waiter.wake), granted});
    } else {
        decided_.insert_or_assign(std::move(waiter.run), granted);
    }
}

std::vector<RunTable::PendingWake> RunTable::grant_slots(const RunCheck& may_start,
                                                         const RunStart& start) {
    std::vector<PendingWake> wakes;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        const auto& [id, generation] = it->run;
        // A stale or refused run is answered false whether or not a slot is free.
        if (!is_current(id, generation) || !may_start(id, generation)) {
            decide(std::move(*it), false, wakes);
            it = waiters_.erase(it);
            continue;
        }
        // A new run of an id whose older run still holds a slot takes that slot over.
        if (!it->arrived || (!has_free_slot() && !holders_.count(id))) {
            ++it;
            continue;
        }
        hold_slot(id, generation);
        // start runs inside the owner's lock, before any wake is answered.
        start(id, generation);
        decide(std::move(*it), true, wakes);
        it = waiters_.erase(it);
    }
    return wakes;
}

std::vector<RunTable::PendingWake> RunTable::dismiss_waiters(const std::string& id) {
    std::vector<PendingWake> wakes;
    for (auto it = waiters_.begin(); it != waiters_.end();) {
        if (it->run.first == id) {
            decide(std::move(*it), false, wakes);
            it = waiters_.erase(it);
        } else {
            ++it;
        }
    }
    return wakes;
}

CancelHandle RunTable::stop_of(const std::string& id, std::uint64_t generation) const {
    if (auto it = stops_.find(id); it != stops_.end() && it->second.first == generation) {
        return it->second.second;
    }
    // A fresh token is cancelled at once, so a stale run stops before it starts anything.
    CancelHandle stale = make_cancel_handle();
    stale->cancel();
    return stale;
}

CancelHandle RunTable::current_stop(const std::string& id) const {
    auto it = stops_.find(id);
    // After release() has dropped the entry, the answer is nullptr.
    return it == stops_.end() ? nullptr : it->second.second;
}

}  // namespace reelhold
