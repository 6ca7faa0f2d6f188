// Supervised runs of real programs: how they end, what a stop reaches, what a failure says, and
// how much of their output is kept.
#include "process/supervised_run.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "core/app_error.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using testing::run_sync;
using testing::TempDir;

ProcessCommand shell_script(const std::string& script) {
    return ProcessCommand{"/bin/sh", {"-c", script}, {}};
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty()) return false;
    return text.substr(text.rfind(')') + 2, 1) != "Z";
}

pid_t read_pid(const std::filesystem::path& file) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(file);
        pid_t pid = 0;
        if (in >> pid && pid > 0) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

TEST(SupervisedRun, EndsAsTheProgramEndedAndSaysHowWhenItPrintedNothing) {
    Runtime rt;
    struct Case {
        const char* script;
        RunEnd::How how;
        const char* silent_text;
    };
    const Case cases[] = {
        {"exit 0", RunEnd::How::Exited, "prog ended with exit code 0 and no message"},
        {"exit 3", RunEnd::How::Exited, "prog ended with exit code 3 and no message"},
        {"kill -9 $$", RunEnd::How::Signalled, "prog was stopped by signal 9"},
        {"kill -15 $$", RunEnd::How::Signalled, "prog was stopped by signal 15"},
    };
    for (const auto& c : cases) {
        RunEnd end = run_sync(rt, supervised_run(rt, shell_script(c.script), make_cancel_handle()));
        EXPECT_EQ(end.how, c.how) << c.script;
        EXPECT_TRUE(end.stderr_tail.empty()) << c.script;
        EXPECT_EQ(describe_silent_end("prog", end), c.silent_text);
    }
}

TEST(SupervisedRun, HandsOverLinesOfBothStreamsInOrder) {
    Runtime rt;
    std::vector<std::string> out, err;
    LineHandlers handlers;
    handlers.on_stdout = [&](const std::string& line) { out.push_back(line); };
    handlers.on_stderr = [&](const std::string& line) { err.push_back(line); };
    RunEnd end =
        run_sync(rt, supervised_run(rt, shell_script("echo a; echo b >&2; printf c; exit 4"),
                                    nullptr, handlers));
    EXPECT_EQ(out, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(err, (std::vector<std::string>{"b"}));
    EXPECT_EQ(end.stderr_tail.joined(), "b");
    EXPECT_EQ(end.code, 4);
}

TEST(SupervisedRun, AStopReachesTheGroupEvenWhileAGrandchildHoldsThePipes) {
    Runtime rt;
    TempDir dir;
    const auto pid_file = dir.path() / "grandchild";
    CancelHandle stop = make_cancel_handle();
    // The grandchild keeps stdout and stderr open after its parent is gone.
    auto command = shell_script("sleep 600 & echo $! > '" + pid_file.string() + "'; wait");
    auto run = asio::co_spawn(rt.tasks(), supervised_run(rt, command, stop), asio::use_future);
    const pid_t grandchild = read_pid(pid_file);
    ASSERT_GT(grandchild, 0);
    std::thread([stop] { stop->cancel(); }).join();
    ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    RunEnd end = run.get();
    EXPECT_EQ(end.how, RunEnd::How::Cancelled);
    EXPECT_EQ(end.signal, 9);
    EXPECT_EQ(describe_silent_end("prog", end), "prog was stopped");
    for (int i = 0; i < 100 && process_alive(grandchild); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(process_alive(grandchild));
}

TEST(SupervisedRun, AStopAtAnyMomentOfTheStartEndsTheRunCancelled) {
    Runtime rt;
    for (int i = 0; i < 20; ++i) {
        CancelHandle stop = make_cancel_handle();
        auto run = asio::co_spawn(rt.tasks(), supervised_run(rt, shell_script("sleep 600"), stop),
                                  asio::use_future);
        if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
        std::thread([stop] { stop->cancel(); }).join();
        ASSERT_EQ(run.wait_for(std::chrono::seconds(30)), std::future_status::ready) << i;
        EXPECT_EQ(run.get().how, RunEnd::How::Cancelled) << i;
    }
}

TEST(SupervisedRun, AHandlerThatThrowsEndsTheProgramFirst) {
    Runtime rt;
    TempDir dir;
    const auto pid_file = dir.path() / "child";
    LineHandlers handlers;
    handlers.on_stdout = [](const std::string&) { throw std::runtime_error("handler failed"); };
    auto command = shell_script("echo $$ > '" + pid_file.string() + "'; echo go; sleep 600");
    EXPECT_THROW(run_sync(rt, supervised_run(rt, command, make_cancel_handle(), handlers)),
                 std::runtime_error);
    const pid_t child = read_pid(pid_file);
    ASSERT_GT(child, 0);
    for (int i = 0; i < 100 && process_alive(child); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(process_alive(child));
}

TEST(SupervisedRun, AStopBeforeTheStartStartsNothingAndAMissingProgramIsASidecarError) {
    Runtime rt;
    TempDir dir;
    const auto marker = dir.path() / "started";
    CancelHandle stopped = make_cancel_handle();
    stopped->cancel();
    RunEnd never =
        run_sync(rt, supervised_run(rt, shell_script("touch '" + marker.string() + "'"), stopped));
    EXPECT_EQ(never.how, RunEnd::How::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(marker));

    try {
        run_sync(rt, supervised_run(rt, ProcessCommand{dir.path() / "absent", {}, {}}, nullptr));
        ADD_FAILURE() << "started a missing program";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Sidecar);
    }
}

TEST(SupervisedRun, OutputIsBoundedInMemory) {
    Runtime rt;
    std::vector<std::size_t> sizes;
    std::string first_end;
    LineHandlers handlers;
    handlers.on_stdout = [&](const std::string& line) {
        sizes.push_back(line.size());
        if (sizes.size() == 1) first_end = line.substr(line.size() - kLineCutMark.size());
    };
    // A 3 MiB line, a short one, and 200,000 lines of error output.
    auto command = shell_script(
        "head -c 3145728 /dev/zero | tr '\\0' a; echo; echo next; "
        "seq 1 200000 | sed 's/^/error line /' >&2; exit 1");
    RunEnd end = run_sync(rt, supervised_run(rt, command, nullptr, handlers));
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes[0], kMaxLineBytes + kLineCutMark.size());
    EXPECT_EQ(first_end, kLineCutMark);
    EXPECT_EQ(sizes[1], 4u);
    const std::string tail = end.stderr_tail.joined();
    EXPECT_LE(tail.size(), kErrorTailBytes);
    EXPECT_GT(tail.size(), kErrorTailBytes - 100);
    EXPECT_EQ(tail.substr(tail.rfind('\n') + 1), "error line 200000");
}

TEST(ProcessRunner, AChildDiesWithTheThreadThatStartedIt) {
    Runtime rt;
    SpawnedProcess spawned;
    std::thread starter([&] { spawned = sidecar_spawn(shell_script("sleep 600"), rt.tasks()); });
    starter.join();
    std::optional<ProcessEvent> last;
    auto drain = [](std::shared_ptr<EventReceiver> events) -> asio::awaitable<ProcessEvent> {
        ProcessEvent end{};
        while (auto event = co_await events->recv()) end = *event;
        co_return end;
    };
    ProcessEvent end = run_sync(rt, drain(spawned.events));
    EXPECT_EQ(end.kind, ProcessEvent::Kind::Terminated);
    EXPECT_EQ(end.signal, SIGKILL);
}

}  // namespace
}  // namespace reelhold
