/*
 * Tests DownloadQueue together with its JSON form and the get_queue and set_concurrency commands.
 * Each begin_run or start_run of an entry hands out the next generation number. Only the current
 * generation may write progress, record an outcome or give back a slot, so a superseded run
 * changes nothing. Slots are granted up to the parallel limit, and only to entries that exist and
 * are not paused or cancelled. SlotWaits reports a run's slot request as true when granted, false
 * when refused, and nullopt while it still waits. The command tests go through TestApp and check
 * both the answers and the queue they changed.
 */
#include "download/download_queue.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "download/download_commands.hpp"
#include "support/slot_waits.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;
using testing::SlotWaits;
using testing::TempHome;
using testing::TestApp;

// Sets only id, url and a placeholder title. Every other field keeps its default, which the JSON
// test shows as null, status "queued" and progress 0.
DownloadItem queued(std::string id) {
    DownloadItem item;
    item.id = std::move(id);
    item.url = "https://example.test/" + item.id;
    item.title = "Fetching...";
    return item;
}

TEST(DownloadQueue, ParallelLimitIsNeverBelowOne) {
    DownloadQueue queue;
    EXPECT_EQ(queue.max_concurrency(), 3u);
    // A limit of 0 is raised to 1 rather than stopping all slots.
    queue.set_max_concurrency(0);
    EXPECT_EQ(queue.max_concurrency(), 1u);
    queue.set_max_concurrency(7);
    EXPECT_EQ(queue.max_concurrency(), 7u);
}

TEST(DownloadQueue, EachRunGetsTheNextGenerationAndMakesOlderRunsStale) {
    SlotWaits slots;
    TempHome home;
    TestApp app;
    auto queue = app.state.try_get<DownloadQueue>();
    queue->push_item(queued("a"));
    // Before any run, no generation is current, not even 0.
    EXPECT_FALSE(queue->is_current_run("a", 0));
    EXPECT_FALSE(queue->is_current_run("a", 1));

    // Through the app's services the first run gets generation 1; the second makes 1 stale and 2
    // current.
    start_run(download_services(app.app()), queue, "a");
    EXPECT_TRUE(queue->is_current_run("a", 1));
    start_run(download_services(app.app()), queue, "a");
    EXPECT_FALSE(queue->is_current_run("a", 1));
    EXPECT_TRUE(queue->is_current_run("a", 2));
    EXPECT_FALSE(queue->is_current_run("never-started", 1));

    // A stale run writes nothing.
    EXPECT_EQ(slots.look(*queue, "a", 1), false);
    // Each stale write answers false, and the checks below show the item still queued, at 0 with
    // no path or error.
    EXPECT_FALSE(queue->update_progress("a", 1, ProgressInfo{50.0, {}, {}, {}, {}}));
    EXPECT_FALSE(queue->mark_completed("a", 1, "/x"));
    EXPECT_FALSE(queue->mark_failed("a", 1, "boom"));
    auto item = queue->get_item("a");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->status, DownloadStatus::Queued);
    EXPECT_EQ(item->progress, 0);
    EXPECT_FALSE(item->output_path || item->error);
}

// With a limit of 2 and five runs begun in order, a and b get slots and c waits. Getting a slot
// moves an entry to Downloading, while a waiting entry stays Queued.
TEST(DownloadQueue, SlotsFollowTheLimit) {
    SlotWaits slots;
    DownloadQueue queue;
    queue.set_max_concurrency(2);
    for (const char* id : {"a", "b", "c", "p", "x"}) {
        queue.push_item(queued(id));
        queue.begin_run(id);
    }
    EXPECT_EQ(slots.look(queue, "a", 1), true);
    EXPECT_EQ(slots.look(queue, "b", 1), true);
    EXPECT_EQ(slots.look(queue, "c", 1), std::nullopt);  // it waits
    EXPECT_EQ(queue.get_item_status("c"), DownloadStatus::Queued);
    EXPECT_EQ(queue.get_item_status("a"), DownloadStatus::Downloading);

    // Only the entry's current run gives its slot back.
    queue.release_run("a", 7);
    // Generation 7 is not a's current run, so nothing is freed; releasing generation 1 then lets c
    // in.
    EXPECT_EQ(slots.look(queue, "c", 1), std::nullopt);
    queue.release_run("a", 1);
    EXPECT_EQ(slots.look(queue, "c", 1), true);

    // Paused and cancelled entries never take a free slot; nor does an entry that is not there.
    queue.set_max_concurrency(10);
    ASSERT_TRUE(queue.set_item_status("p", DownloadStatus::Paused));
    ASSERT_TRUE(queue.set_item_status("x", DownloadStatus::Cancelled));
    EXPECT_EQ(slots.look(queue, "p", 1), false);
    EXPECT_EQ(slots.look(queue, "x", 1), false);
    EXPECT_EQ(queue.get_item_status("p"), DownloadStatus::Paused);
    // A run begun for an unknown id is refused a slot rather than left waiting.
    queue.begin_run("ghost");
    EXPECT_EQ(slots.look(queue, "ghost", 1), false);
}

// With a at generation 2, the new run reuses a's slot: b still fits, c still waits, and the late
// release of generation 1 frees nothing.
TEST(DownloadQueue, NewRunOfTheSameEntryTakesOverItsSlot) {
    SlotWaits slots;
    DownloadQueue queue;
    queue.set_max_concurrency(2);
    for (const char* id : {"a", "b", "c"}) {
        queue.push_item(queued(id));
        queue.begin_run(id);
    }
    ASSERT_EQ(slots.look(queue, "a", 1), true);
    // Paused and resumed while the old run still holds the slot.
    queue.set_item_status("a", DownloadStatus::Queued);
    ASSERT_EQ(queue.begin_run("a"), 2u);
    EXPECT_EQ(slots.look(queue, "a", 2), true);
    EXPECT_EQ(slots.look(queue, "b", 1), true);
    EXPECT_EQ(slots.look(queue, "c", 1), std::nullopt);
    // The old run ending late leaves the new run's slot alone.
    queue.release_run("a", 1);
    EXPECT_EQ(slots.look(queue, "c", 1), std::nullopt);
}

TEST(DownloadQueue, CurrentRunWritesProgressAndOutcome) {
    DownloadQueue queue;
    queue.push_item(queued("a"));
    queue.begin_run("a");

    ASSERT_TRUE(queue.update_progress("a", 1, ProgressInfo{12.5, "1.0MiB/s", "00:05", 10, 100}));
    // Fields the new line lacks are cleared, a missing percent reads as 0.
    ASSERT_TRUE(queue.update_progress("a", 1, ProgressInfo{{}, {}, {}, {}, 200}));
    auto item = *queue.get_item("a");
    EXPECT_EQ(item.progress, 0);
    EXPECT_FALSE(item.speed || item.eta || item.downloaded);
    EXPECT_EQ(item.total, 200u);

    // Both outcomes answer true for the current run, and the later one replaces the earlier
    // status.
    EXPECT_TRUE(queue.mark_failed("a", 1, "Network error: x"));
    item = *queue.get_item("a");
    EXPECT_EQ(item.status, DownloadStatus::Failed);
    EXPECT_EQ(item.error, "Network error: x");
    EXPECT_TRUE(queue.mark_completed("a", 1, "/d/a.mp4"));
    item = *queue.get_item("a");
    EXPECT_EQ(item.status, DownloadStatus::Completed);
    EXPECT_EQ(item.output_path, "/d/a.mp4");

    EXPECT_FALSE(queue.update_progress("missing", 1, ProgressInfo{}));
    EXPECT_FALSE(queue.mark_completed("missing", 1, "/x"));
}

TEST(DownloadQueue, StatusesJobsAndListing) {
    DownloadQueue queue;
    EXPECT_TRUE(queue.list_items().empty());
    EXPECT_FALSE(queue.set_item_status("nope", DownloadStatus::Cancelled));
    EXPECT_FALSE(queue.get_item("nope"));
    EXPECT_FALSE(queue.get_item_status("nope"));

    queue.push_item(queued("a"));
    queue.push_item(queued("b"));
    queue.set_item_status("a", DownloadStatus::Completed);
    // Status can be changed from Completed to Cancelled; no transition is refused here.
    EXPECT_TRUE(queue.set_item_status("a", DownloadStatus::Cancelled));
    EXPECT_EQ(queue.get_item_status("a"), DownloadStatus::Cancelled);
    // Listing keeps push order.
    auto items = queue.list_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "a");
    EXPECT_EQ(items[1].id, "b");

    EXPECT_FALSE(queue.get_job("a"));
    queue.insert_job("a", DownloadJob{"u1", "best", "/d/%(title)s", "/d"});
    // A second job for the same id replaces the first.
    queue.insert_job("a", DownloadJob{"u2", "720p", "/e/%(title)s", "/e"});
    auto job = queue.get_job("a");
    ASSERT_TRUE(job);
    EXPECT_EQ(job->url, "u2");
    EXPECT_EQ(job->output_dir, "/e");
}

TEST(DownloadItemJson, SnakeCaseKeysInOrderWithNulls) {
    using namespace std::chrono;
    DownloadItem item = queued("id-1");
    // The time is printed in UTC to whole seconds with a trailing Z.
    item.created_at = sys_days{2024y / 5 / 1} + 12h + 30min + 5s;
    item.output_path = "/d";
    item.format = "best";
    EXPECT_EQ(download_item_to_json(item).dump(),
              R"({"id":"id-1","url":"https://example.test/id-1","title":"Fetching...",)"
              R"("thumbnail":null,"duration":null,"uploader":null,"status":"queued",)"
              R"("progress":0.0,"speed":null,"eta":null,"downloaded":null,"total":null,)"
              R"("output_path":"/d","format":"best","error":null,)"
              R"("created_at":"2024-05-01T12:30:05Z"})");

    item.duration = 212;
    item.progress = 45.3;
    item.downloaded = 10;
    // 2^64 - 1 is dumped digit for digit, so total keeps its full unsigned 64-bit value instead of
    // going through a double.
    item.total = 18446744073709551615u;
    item.status = DownloadStatus::Merging;
    Json json = download_item_to_json(item);
    // Duration is a floating value, so 212 is printed as 212.0.
    EXPECT_EQ(json["duration"].dump(), "212.0");
    EXPECT_EQ(json["progress"].dump(), "45.3");
    EXPECT_EQ(json["total"].dump(), "18446744073709551615");
    EXPECT_EQ(json["status"], "merging");

    // NaN and infinity have no JSON form and are written as null.
    item.duration = std::nan("");
    item.progress = INFINITY;
    json = download_item_to_json(item);
    EXPECT_TRUE(json["duration"].is_null());
    EXPECT_TRUE(json["progress"].is_null());
}

TEST(DownloadItemJson, StatusNames) {
    const std::vector<std::pair<DownloadStatus, std::string>> names = {
        {DownloadStatus::Queued, "queued"},   {DownloadStatus::Downloading, "downloading"},
        {DownloadStatus::Paused, "paused"},   {DownloadStatus::Completed, "completed"},
        {DownloadStatus::Failed, "failed"},   {DownloadStatus::Cancelled, "cancelled"},
        {DownloadStatus::Merging, "merging"},
    };
    for (const auto& [status, name] : names) EXPECT_EQ(status_name(status), name);
}

TEST(QueueCommands, GetQueueAndSetConcurrency) {
    TempHome home;
    TestApp app;
    auto queue = app.state.try_get<DownloadQueue>();

    auto empty = app.call("get_queue");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.value.dump(), "[]");

    queue->push_item(queued("first"));
    queue->push_item(queued("second"));
    auto listed = app.call("get_queue");
    ASSERT_TRUE(listed.ok);
    ASSERT_EQ(listed.value.size(), 2u);
    EXPECT_EQ(listed.value[0]["id"], "first");
    EXPECT_EQ(listed.value[1]["id"], "second");
    // 16 is the number of keys in the item's JSON form shown above.
    EXPECT_EQ(listed.value[1].size(), 16u);

    // A limit of 0 is accepted and raised to 1, and the command answers null.
    auto set = app.call("set_concurrency", Json{{"max", 0}});
    ASSERT_TRUE(set.ok);
    EXPECT_TRUE(set.value.is_null());
    EXPECT_EQ(queue->max_concurrency(), 1u);
    ASSERT_TRUE(app.call("set_concurrency", Json{{"max", 25}}).ok);
    EXPECT_EQ(queue->max_concurrency(), 25u);

    // Negative, fractional, textual and missing values are refused with a message naming `max`,
    // and the limit stays at 25.
    for (const Json& bad :
         {Json{{"max", -1}}, Json{{"max", 2.5}}, Json{{"max", "2"}}, Json::object()}) {
        auto refused = app.call("set_concurrency", bad);
        EXPECT_FALSE(refused.ok) << bad.dump();
        EXPECT_NE(refused.value.get<std::string>().find("max"), std::string::npos);
    }
    EXPECT_EQ(queue->max_concurrency(), 25u);
}

}  // namespace
}  // namespace reelhold
