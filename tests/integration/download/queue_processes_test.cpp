// The queue's stops with real programs under supervised runs: a pause, a cancel or a newer run
// ends the program of the run it stops, and only that one.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "core/runtime.hpp"
#include "download/download_queue.hpp"
#include "process/supervised_run.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using testing::run_sync;
using Status = DownloadStatus;

ProcessCommand shell_script(const std::string& script) {
    return ProcessCommand{"/bin/sh", {"-c", script}, {}};
}

class QueueProcesses : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* id : {"a", "b"}) {
            DownloadItem item;
            item.id = id;
            queue.push_item(item);
            queue.begin_run(id);
        }
    }
    // A failed check must not leave a program behind for the runtime to wait on.
    void TearDown() override {
        for (const char* id : {"a", "b"}) {
            queue.stop_entry(id, {Status::Queued, Status::Downloading, Status::Paused},
                             Status::Cancelled);
        }
    }

    // Starts a program under the run's stop and answers once it runs. The wait is only a guard
    // against a hang, never a measure.
    std::future<RunEnd> start(const std::string& id, std::uint64_t generation) {
        auto started = std::make_shared<std::promise<void>>();
        LineHandlers handlers;
        handlers.on_stdout = [started](const std::string&) { started->set_value(); };
        auto run = asio::co_spawn(runtime.tasks(),
                                  supervised_run(runtime, shell_script("echo up; exec sleep 600"),
                                                 queue.run_stop(id, generation), handlers),
                                  asio::use_future);
        EXPECT_EQ(started->get_future().wait_for(std::chrono::seconds(60)),
                  std::future_status::ready);
        return run;
    }

    static std::optional<RunEnd::How> end_of(std::future<RunEnd>& run) {
        if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            return std::nullopt;
        }
        return run.get().how;
    }

    static bool still_runs(std::future<RunEnd>& run) {
        return run.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    }

    Runtime runtime;
    DownloadQueue queue;
};

TEST_F(QueueProcesses, APauseOrCancelEndsTheProgramOfTheStoppedEntryOnly) {
    auto a = start("a", 1);
    auto b = start("b", 1);
    ASSERT_EQ(queue.stop_entry("a", {Status::Queued, Status::Downloading}, Status::Paused),
              DownloadQueue::StatusChange::Changed);
    EXPECT_EQ(end_of(a), RunEnd::How::Cancelled);
    EXPECT_TRUE(still_runs(b));
    ASSERT_EQ(queue.stop_entry("b", {Status::Queued}, Status::Cancelled),
              DownloadQueue::StatusChange::Changed);
    EXPECT_EQ(end_of(b), RunEnd::How::Cancelled);
}

TEST_F(QueueProcesses, ANewRunEndsTheRunItSupersedesWhichThenStartsNothing) {
    auto first = start("a", 1);
    const std::uint64_t next = queue.begin_run("a");
    EXPECT_EQ(end_of(first), RunEnd::How::Cancelled);

    // The superseded run's task, coming late to start its program, starts nothing.
    testing::TempDir dir;
    const auto marker = dir.path() / "started";
    RunEnd late =
        run_sync(runtime, supervised_run(runtime, shell_script("touch '" + marker.string() + "'"),
                                         queue.run_stop("a", 1)));
    EXPECT_EQ(late.how, RunEnd::How::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(marker));

    // Its late release leaves the new run's stop in place: a pause still reaches the new program.
    auto second = start("a", next);
    queue.release_run("a", 1);
    EXPECT_TRUE(still_runs(second));
    queue.stop_entry("a", {Status::Queued, Status::Downloading}, Status::Paused);
    EXPECT_EQ(end_of(second), RunEnd::How::Cancelled);
}

}  // namespace
}  // namespace reelhold
