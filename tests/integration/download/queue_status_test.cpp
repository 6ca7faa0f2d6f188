// The status changes that commands and runs race on, played out step by step: each is one
// compare-and-set, so whichever comes second sees what the first did.
#include <gtest/gtest.h>

#include "download/download_queue.hpp"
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
    void start_downloading() { ASSERT_EQ(slots.look(queue, "a", generation), true); }

    DownloadQueue::StatusChange pause() {
        return queue.stop_entry("a", {Status::Queued, Status::Downloading, Status::Merging},
                                Status::Paused);
    }

    Runtime runtime;
    testing::SlotWaits slots;  // outlives the queue, which may still hold its waits
    DownloadQueue queue;
    std::uint64_t generation = 0;
};

TEST_F(QueueStatus, AnOutcomeNeverReplacesPausedOrCancelled) {
    start_downloading();
    ASSERT_EQ(pause(), DownloadQueue::StatusChange::Changed);
    EXPECT_FALSE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_FALSE(queue.mark_failed("a", generation, "boom"));
    EXPECT_FALSE(queue.mark_merging("a", generation));
    EXPECT_EQ(queue.get_item_status("a"), Status::Paused);

    ASSERT_EQ(queue.stop_entry("a", {Status::Paused}, Status::Cancelled),
              DownloadQueue::StatusChange::Changed);
    EXPECT_FALSE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_EQ(queue.get_item("a")->output_path, std::nullopt);
}

TEST_F(QueueStatus, APauseAfterTheOutcomeChangesNothing) {
    start_downloading();
    ASSERT_TRUE(queue.mark_merging("a", generation));
    EXPECT_FALSE(queue.mark_merging("a", generation));  // merging only once
    ASSERT_TRUE(queue.mark_completed("a", generation, "/d/a.mp4"));
    EXPECT_EQ(pause(), DownloadQueue::StatusChange::Unchanged);
    EXPECT_EQ(queue.get_item_status("a"), Status::Completed);
    // Completed is not paused, so it can never be resumed into a second download.
    EXPECT_EQ(queue.requeue_with_new_run("a", Status::Paused), std::nullopt);
    EXPECT_EQ(queue.stop_entry("b", {Status::Queued}, Status::Paused),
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
    ASSERT_EQ(pause(), DownloadQueue::StatusChange::Changed);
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

TEST_F(QueueStatus, StoppingCancelsTheStopOfTheStoppedRunOnly) {
    start_downloading();
    const CancelHandle first = queue.run_stop("a", generation);
    ASSERT_EQ(pause(), DownloadQueue::StatusChange::Changed);
    EXPECT_TRUE(first->is_cancelled());
    // Resumed at once: the new run's stop is its own, and the paused run's stays cancelled.
    auto next = *queue.requeue_with_new_run("a", Status::Paused);
    ASSERT_EQ(slots.look(queue, "a", next), true);
    const CancelHandle second = queue.run_stop("a", next);
    EXPECT_FALSE(second->is_cancelled());
    EXPECT_TRUE(queue.run_stop("a", generation)->is_cancelled());

    // A stop that changes no status cancels nothing.
    EXPECT_EQ(queue.stop_entry("a", {Status::Paused}, Status::Cancelled),
              DownloadQueue::StatusChange::Unchanged);
    EXPECT_FALSE(second->is_cancelled());
    EXPECT_EQ(queue.stop_entry("a", {Status::Downloading, Status::Cancelled}, Status::Cancelled),
              DownloadQueue::StatusChange::Changed);
    EXPECT_TRUE(second->is_cancelled());
}

}  // namespace
}  // namespace reelhold
