// The status changes that commands and runs race on, played out step by step: each is one
// compare-and-set, so whichever comes second sees what the first did.
#include <gtest/gtest.h>

#include "download/download_queue.hpp"
#include "process/process_runner.hpp"
#include "support/run_sync.hpp"
#include "support/slot_waits.hpp"

namespace reelhold {
namespace {

using Status = DownloadStatus;

class QueueStatus : public ::testing::Test {
  protected:
    QueueStatus() {
        DownloadItem item;
        item.id = "a";
        queue.push_item(item);
        generation = queue.begin_run("a");
    }
    // The watchers hand their last event to this runtime: wait for it before the runtime goes.
    ~QueueStatus() override {
        for (auto& process : processes) {
            process.child->kill();
            testing::run_sync(runtime, drain(process.events));
        }
    }

    static asio::awaitable<bool> drain(std::shared_ptr<EventReceiver> events) {
        for (;;) {
            std::optional<ProcessEvent> event = co_await events->recv();
            if (!event) co_return true;
        }
    }

    void start_downloading() { ASSERT_EQ(slots.look(queue, "a", generation), true); }

    DownloadQueue::Child sleeper() {
        processes.push_back(
            sidecar_spawn(ProcessCommand{"/bin/sleep", {"600"}, {}}, runtime.tasks()));
        return processes.back().child;
    }

    DownloadQueue::Stop pause() {
        return queue.stop_entry("a", {Status::Queued, Status::Downloading, Status::Merging},
                                Status::Paused);
    }

    Runtime runtime;
    testing::SlotWaits slots;  // outlives the queue, which may still hold its waits
    DownloadQueue queue;
    std::uint64_t generation = 0;
    std::vector<SpawnedProcess> processes;
};

TEST_F(QueueStatus, AnOutcomeNeverReplacesPausedOrCancelled) {
    start_downloading();
    ASSERT_EQ(pause().change, DownloadQueue::StatusChange::Changed);
    EXPECT_FALSE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_FALSE(queue.mark_failed("a", generation, "boom"));
    EXPECT_FALSE(queue.mark_merging("a", generation));
    EXPECT_EQ(queue.get_item_status("a"), Status::Paused);

    ASSERT_EQ(queue.stop_entry("a", {Status::Paused}, Status::Cancelled).change,
              DownloadQueue::StatusChange::Changed);
    EXPECT_FALSE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_EQ(queue.get_item("a")->output_path, std::nullopt);
}

TEST_F(QueueStatus, APauseAfterTheOutcomeChangesNothing) {
    start_downloading();
    ASSERT_TRUE(queue.mark_merging("a", generation));
    EXPECT_FALSE(queue.mark_merging("a", generation));  // merging only once
    ASSERT_TRUE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_EQ(pause().change, DownloadQueue::StatusChange::Unchanged);
    EXPECT_EQ(queue.get_item_status("a"), Status::Completed);
    // Completed is not paused, so it can never be resumed into a second download.
    EXPECT_EQ(queue.requeue_with_new_run("a", Status::Paused), std::nullopt);
    EXPECT_EQ(queue.stop_entry("b", {Status::Queued}, Status::Paused).change,
              DownloadQueue::StatusChange::NotFound);
}

TEST_F(QueueStatus, ACancelledEntryCannotBeRetried) {
    start_downloading();
    ASSERT_TRUE(queue.mark_failed("a", generation, "boom"));
    // retry looked and saw "failed"; a cancel came before it requeued.
    queue.stop_entry("a", {Status::Failed}, Status::Cancelled);
    EXPECT_EQ(queue.requeue_with_new_run("a", Status::Failed), std::nullopt);
    EXPECT_EQ(queue.get_item_status("a"), Status::Cancelled);
    EXPECT_TRUE(queue.is_current_run("a", generation));
}

TEST_F(QueueStatus, ResumeRequeuesAndSupersedesInOneStep) {
    // Paused while it waited for a slot; the old run may wake at any moment after the resume.
    ASSERT_EQ(pause().change, DownloadQueue::StatusChange::Changed);
    auto next = queue.requeue_with_new_run("a", Status::Paused);
    ASSERT_EQ(next, generation + 1);
    EXPECT_EQ(queue.get_item_status("a"), Status::Queued);
    EXPECT_EQ(slots.look(queue, "a", generation), false);
    EXPECT_EQ(slots.look(queue, "a", *next), true);
    EXPECT_EQ(queue.get_item_status("a"), Status::Downloading);

    // With the limit reached another entry waits, and stops waiting once it is paused.
    queue.set_max_concurrency(1);
    DownloadItem other;
    other.id = "b";
    queue.push_item(other);
    auto b = queue.begin_run("b");
    EXPECT_EQ(slots.look(queue, "b", b), std::nullopt);  // it waits
    queue.stop_entry("b", {Status::Queued}, Status::Paused);
    EXPECT_EQ(slots.look(queue, "b", b), false);
}

TEST_F(QueueStatus, StoppingTakesTheStoppedRunsProcess) {
    start_downloading();
    auto child = sleeper();
    ASSERT_EQ(queue.store_child("a", generation, child), nullptr);
    auto stopped = pause();
    EXPECT_EQ(stopped.child, child);
    // Resumed at once: the new run's process is not the paused one's to kill.
    auto next = *queue.requeue_with_new_run("a", Status::Paused);
    ASSERT_EQ(slots.look(queue, "a", next), true);
    auto second = sleeper();
    ASSERT_EQ(queue.store_child("a", next, second), nullptr);
    EXPECT_EQ(queue.take_child("a", generation), nullptr);
    EXPECT_EQ(queue.take_child("a", next), second);

    // Cancel stops from any status, and a second cancel finds nothing left to change.
    auto cancelled =
        queue.stop_entry("a", {Status::Downloading, Status::Cancelled}, Status::Cancelled);
    EXPECT_EQ(cancelled.change, DownloadQueue::StatusChange::Changed);
    EXPECT_EQ(cancelled.child, nullptr);
}

}  // namespace
}  // namespace reelhold
