// The queue's process handles with real child processes: which runs may keep one, and which
// process a kill reaches.
#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "core/runtime.hpp"
#include "download/download_queue.hpp"
#include "process/process_runner.hpp"
#include "support/run_sync.hpp"

namespace reelhold {
namespace {

using testing::run_sync;

SpawnedProcess sleeper(Runtime& runtime) {
    return sidecar_spawn(ProcessCommand{"/bin/sleep", {"600"}, {}}, runtime.tasks());
}

asio::awaitable<std::optional<int>> end_signal(std::shared_ptr<EventReceiver> events) {
    for (;;) {
        std::optional<ProcessEvent> event = co_await events->recv();
        if (!event) co_return std::nullopt;
        if (event->kind == ProcessEvent::Kind::Terminated) co_return event->signal;
    }
}

// The signal that ended the program. The wait is only a guard against a hang, never a measure.
std::optional<int> wait_end(Runtime& runtime, const SpawnedProcess& process) {
    auto done = asio::co_spawn(runtime.tasks(), end_signal(process.events), asio::use_future);
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the program did not end";
        ::kill(process.child->pid(), SIGKILL);
        return std::nullopt;
    }
    return done.get();
}

class QueueProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        DownloadItem item;
        item.id = "a";
        queue.push_item(item);
        queue.begin_run("a");
        queue.begin_run("a");  // the current run is 2
    }
    Runtime runtime;
    DownloadQueue queue;
};

TEST_F(QueueProcesses, OnlyTheCurrentRunKeepsItsProcessAndTheKillReachesIt) {
    auto current = sleeper(runtime);
    auto stale = sleeper(runtime);
    EXPECT_EQ(queue.store_child("a", 2, current.child), nullptr);
    // A stale run gets its handle back and the stored one stays.
    EXPECT_EQ(queue.store_child("a", 1, stale.child), stale.child);
    EXPECT_EQ(queue.store_child("unknown", 1, stale.child), stale.child);

    run_sync(runtime, queue.take_and_kill_child(runtime, "a"));
    EXPECT_EQ(wait_end(runtime, current), SIGKILL);

    // The stale run's own kill of the handed-back process.
    run_sync(runtime, kill_child_blocking(runtime, stale.child));
    EXPECT_EQ(wait_end(runtime, stale), SIGKILL);

    // Nothing stored any more: completes at once and kills nothing.
    run_sync(runtime, queue.take_and_kill_child(runtime, "a"));
}

TEST_F(QueueProcesses, ReleaseDropsOnlyItsOwnRunsHandleWithoutKilling) {
    auto process = sleeper(runtime);
    ASSERT_EQ(queue.store_child("a", 2, process.child), nullptr);

    // An older run ending late leaves the current run's process stored.
    queue.release_run("a", 1);
    // The current run's end forgets the process but does not kill it.
    queue.release_run("a", 2);
    run_sync(runtime, queue.take_and_kill_child(runtime, "a"));

    // Still running: a signal of our own is the one that ends it.
    ::kill(process.child->pid(), SIGTERM);
    EXPECT_EQ(wait_end(runtime, process), SIGTERM);
}

TEST_F(QueueProcesses, OlderRunsLateReleaseKeepsTheNewerProcess) {
    auto process = sleeper(runtime);
    ASSERT_EQ(queue.store_child("a", 2, process.child), nullptr);
    queue.release_run("a", 1);
    run_sync(runtime, queue.take_and_kill_child(runtime, "a"));
    EXPECT_EQ(wait_end(runtime, process), SIGKILL);
}

}  // namespace
}  // namespace reelhold
