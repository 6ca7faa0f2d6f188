// The run table alone: slots, the line of waiting runs, stale runs and their stops.
#include "jobs/run_table.hpp"

#include <gtest/gtest.h>

namespace reelhold {
namespace {

struct Recorder {
    std::vector<std::pair<std::string, bool>> woken;
    RunTable::Wake wake_for(std::string id) {
        return [this, id](bool granted) { woken.emplace_back(id, granted); };
    }
};

const RunTable::RunCheck kAlways = [](const std::string&, std::uint64_t) { return true; };
const RunTable::RunStart kNothing = [](const std::string&, std::uint64_t) {};

void call_all(const std::vector<RunTable::PendingWake>& wakes) {
    for (const auto& wake : wakes) wake();
}

TEST(RunTable, WaitingRunsGetSlotsInTheOrderTheyWereBegun) {
    RunTable table;
    table.set_limit(1);
    Recorder r;
    for (const char* id : {"busy", "a", "b", "c", "d"})
        table.enqueue(id, table.begin_run(id).generation);
    table.arrive("busy", 1, r.wake_for("busy"));
    call_all(table.grant_slots(kAlways, kNothing));
    // They come to wait in another order; the line keeps the order they were begun in.
    for (const char* id : {"c", "a", "d", "b"}) {
        table.arrive(id, 1, r.wake_for(id));
        call_all(table.grant_slots(kAlways, kNothing));
    }
    ASSERT_EQ(r.woken, (std::vector<std::pair<std::string, bool>>{{"busy", true}}));
    for (const char* id : {"busy", "a", "b", "c"}) {
        table.release(id, 1);
        call_all(table.grant_slots(kAlways, kNothing));
    }
    EXPECT_EQ(r.woken, (std::vector<std::pair<std::string, bool>>{
                           {"busy", true}, {"a", true}, {"b", true}, {"c", true}, {"d", true}}));
    EXPECT_EQ(table.waiting(), 0u);
}

TEST(RunTable, RunsThatMayNotStartAreToldToEndAndDoNotHoldTheLineUp) {
    RunTable table;
    table.set_limit(1);
    Recorder r;
    for (const char* id : {"busy", "paused", "late", "next"})
        table.enqueue(id, table.begin_run(id).generation);
    table.arrive("busy", 1, r.wake_for("busy"));
    call_all(table.grant_slots(kAlways, kNothing));
    table.arrive("paused", 1, r.wake_for("paused"));
    table.arrive("next", 1, r.wake_for("next"));
    // "late" was begun but its task has not come yet: "next" does not wait for it.
    call_all(table.dismiss_waiters("paused"));
    table.release("busy", 1);
    std::vector<std::string> started;
    call_all(table.grant_slots(
        kAlways, [&](const std::string& id, std::uint64_t) { started.push_back(id); }));
    EXPECT_EQ(started, (std::vector<std::string>{"next"}));
    EXPECT_EQ(r.woken, (std::vector<std::pair<std::string, bool>>{
                           {"busy", true}, {"paused", false}, {"next", true}}));

    // A superseded run that comes late learns at once that it must end.
    Recorder late;
    EXPECT_TRUE(table.begin_run("late").superseded);
    table.arrive("late", 1, late.wake_for("late"));
    EXPECT_EQ(late.woken.size(), 0u) << "still in the line until a grant looks at it";
    call_all(table.grant_slots(kAlways, kNothing));
    EXPECT_EQ(late.woken, (std::vector<std::pair<std::string, bool>>{{"late", false}}));
}

TEST(RunTable, ANewRunTakesOverItsOlderRunsSlotAndHandsBackItsStop) {
    RunTable table;
    table.set_limit(1);
    Recorder r;
    auto first = table.begin_run("a");
    EXPECT_EQ(first.superseded, nullptr);
    const CancelHandle first_stop = table.stop_of("a", 1);
    table.enqueue("a", first.generation);
    table.arrive("a", 1, r.wake_for("a1"));
    call_all(table.grant_slots(kAlways, kNothing));
    table.enqueue("b", table.begin_run("b").generation);
    table.arrive("b", 1, r.wake_for("b"));
    // Resumed while run 1 still ends: run 2 goes ahead of b, in run 1's slot, and run 1's stop
    // is handed over to be cancelled.
    auto second = table.begin_run("a");
    EXPECT_EQ(second.superseded, first_stop);
    table.enqueue("a", second.generation);
    table.arrive("a", 2, r.wake_for("a2"));
    call_all(table.grant_slots(kAlways, kNothing));
    table.release("a", 1);  // the old run's late release leaves the slot and stop to run 2
    call_all(table.grant_slots(kAlways, kNothing));
    EXPECT_EQ(r.woken, (std::vector<std::pair<std::string, bool>>{{"a1", true}, {"a2", true}}));
    // A stale run's stop is cancelled from the start, so it would start nothing.
    EXPECT_TRUE(table.stop_of("a", 1)->is_cancelled());
    EXPECT_TRUE(table.stop_of("unknown", 1)->is_cancelled());
    EXPECT_FALSE(table.stop_of("a", 2)->is_cancelled());
    EXPECT_EQ(table.current_stop("a"), table.stop_of("a", 2));
    table.release("a", 2);
    EXPECT_EQ(table.current_stop("a"), nullptr);
    call_all(table.grant_slots(kAlways, kNothing));
    EXPECT_EQ(r.woken.back(), (std::pair<std::string, bool>{"b", true}));
}

}  // namespace
}  // namespace reelhold
