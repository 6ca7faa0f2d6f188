// RunTable: the runs of background jobs keyed by an id — a generation per id (starting a run
// makes every older run of the id stale), the stop (a CancelToken) of the current run, slots
// under a parallel limit, and the runs waiting for a slot in the order they asked.
//
// Not thread-safe on its own: the owner (the download queue) calls it under its own single
// lock, so a slot, a status and a stop change together. Neither waiting runs nor stops are
// acted on inside the lock: grant_slots() answers the wake-ups and the stop functions answer
// the tokens, and the owner wakes or cancels them after unlocking. A
// waiting run costs nothing while it waits — no timer, no look at the slots — and is woken once,
// when a slot is handed to it or when it has to give up.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jobs/cancel_token.hpp"

namespace reelhold {

class RunTable {
  public:
    // Resumes a waiting run: true when it now holds a slot, false when it must end.
    using Wake = std::function<void(bool)>;
    struct PendingWake {
        Wake wake;
        bool granted;
        void operator()() const { wake(granted); }
    };

    // The id's next generation (the first is 1), which becomes its current run with a stop of
    // its own. The stop of the run it supersedes is answered, for the owner to cancel.
    struct Begun {
        std::uint64_t generation;
        CancelHandle superseded;  // nullptr when the id had no run left
    };
    [[nodiscard]] Begun begin_run(const std::string& id);
    bool is_current(const std::string& id, std::uint64_t generation) const;

    std::uint32_t limit() const { return limit_; }
    // Never below 1.
    void set_limit(std::uint32_t limit) { limit_ = limit == 0 ? 1 : limit; }
    bool has_free_slot() const { return holders_.size() < limit_; }
    // Takes a slot for the run (an older run of the same id may still hold one: it is replaced,
    // which keeps the count right).
    void hold_slot(const std::string& id, std::uint64_t generation);
    // Gives back the run's slot and forgets its stop and its place in the line; a newer run's
    // stay.
    void release(const std::string& id, std::uint64_t generation);

    // The run will wait for a slot behind every run enqueued before it. Called in the same
    // critical section that begins the run, so runs start in the order they were begun.
    void enqueue(const std::string& id, std::uint64_t generation);
    // The run's task has come to wait; from now on a slot can be handed to it. `wake` is called
    // with the decision later, after the owner's grant_slots() (at once when it was decided
    // before the task came).
    void arrive(const std::string& id, std::uint64_t generation, Wake wake);
    // Hands free slots to the runs that have come to wait, in the order they were enqueued (a
    // run whose id's older run still holds a slot takes that one over, out of turn). A stale
    // run, or one `may_start` refuses (its entry is no longer queued), is decided false.
    // `start` is called for each run given a slot. Answers the wake-ups to call after unlocking.
    using RunCheck = std::function<bool(const std::string& id, std::uint64_t generation)>;
    using RunStart = std::function<void(const std::string& id, std::uint64_t generation)>;
    std::vector<PendingWake> grant_slots(const RunCheck& may_start, const RunStart& start);
    // Decides false for every enqueued run of the id (paused, cancelled or superseded).
    std::vector<PendingWake> dismiss_waiters(const std::string& id);
    std::size_t waiting() const { return waiters_.size(); }

    // The stop of this run, which its program runs under. A stale run (or an unknown one) gets
    // a stop that is cancelled already, so it starts nothing.
    [[nodiscard]] CancelHandle stop_of(const std::string& id, std::uint64_t generation) const;
    // The stop of the id's current run, while it has not ended; nullptr otherwise.
    [[nodiscard]] CancelHandle current_stop(const std::string& id) const;

  private:
    using RunKey = std::pair<std::string, std::uint64_t>;
    struct Waiter {
        RunKey run;
        bool arrived = false;  // its task waits for the decision
        Wake wake;             // empty: the decision is kept in decided_
    };
    // A decision for a run whose task has not come to wait yet is kept until it comes.
    void decide(Waiter waiter, bool granted, std::vector<PendingWake>& wakes);

    std::unordered_map<std::string, std::uint64_t> generations_;  // latest run of each id
    std::unordered_map<std::string, std::uint64_t> holders_;      // slot holders: id -> run
    std::unordered_map<std::string, std::pair<std::uint64_t, CancelHandle>> stops_;
    std::list<Waiter> waiters_;
    std::map<RunKey, std::list<Waiter>::iterator> waiter_index_;
    std::map<RunKey, bool> decided_;
    std::uint32_t limit_ = 3;
};

}  // namespace reelhold
