#include "process/process_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/app_error.hpp"
#include "process/executable_path.hpp"
#include "process/sidecar.hpp"
#include "process/supervised_run.hpp"
#include "support/run_sync.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using testing::run_sync;
using testing::TempDir;

struct Collected {
    std::vector<std::string> out, err;
    std::optional<int> code, signal;
    bool terminated = false;
    bool anything_after_termination = false;
};

ProcessCommand shell_script(const std::string& script) {
    return ProcessCommand{"/bin/sh", {"-c", script}, {}};
}

// Reads every event; `on_event` may act on the child (for instance kill it).
template <class OnEvent>
asio::awaitable<Collected> collect(SpawnedProcess p, OnEvent on_event) {
    Collected c;
    while (auto e = co_await p.events->recv()) {
        if (c.terminated) c.anything_after_termination = true;
        switch (e->kind) {
            case ProcessEvent::Kind::Stdout:
                c.out.push_back(e->text);
                break;
            case ProcessEvent::Kind::Stderr:
                c.err.push_back(e->text);
                break;
            case ProcessEvent::Kind::Error:
                break;
            case ProcessEvent::Kind::Terminated:
                c.terminated = true;
                c.code = e->code;
                c.signal = e->signal;
                break;
        }
        on_event(*e, *p.child);
    }
    co_return c;
}

Collected run(Runtime& rt, const ProcessCommand& command) {
    auto spawned = sidecar_spawn(command, rt.tasks());
    return run_sync(rt, collect(spawned, [](const ProcessEvent&, ChildHandle&) {}));
}

TEST(ProcessRunner, LinesOfBothStreams) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> out, err;
        int code;
    };
    const Case cases[] = {
        {"last line without a line end", "printf 'a\\nb'", {"a", "b"}, {}, 0},
        {"CR, LF and CRLF", "printf 'a\\rb\\r\\nc\\n\\nd'", {"a", "b", "c", "", "d"}, {}, 0},
        {"standard error apart", "echo out; echo err >&2; exit 3", {"out"}, {"err"}, 3},
        {"no output", "exit 0", {}, {}, 0},
        {"bytes kept as they are", "printf 'caf\\303\\251 \\377\\n'", {"caf\xC3\xA9 \xFF"}, {}, 0},
    };
    Runtime rt;
    for (const auto& c : cases) {
        auto got = run(rt, shell_script(c.script));
        EXPECT_EQ(got.out, c.out) << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_FALSE(got.signal) << c.name;
        EXPECT_TRUE(got.terminated) << c.name;
        EXPECT_FALSE(got.anything_after_termination) << c.name;
    }
}

TEST(ProcessRunner, MegabytesOnBothStreamsDoNotDeadlock) {
    Runtime rt;
    auto got = run(rt, shell_script("yes out-line | head -n 200000 & "
                                    "yes err-line | head -n 200000 >&2; wait"));
    EXPECT_EQ(got.out.size(), 200000u);
    EXPECT_EQ(got.err.size(), 200000u);
    EXPECT_EQ(got.code, 0);
}

TEST(ProcessRunner, KillEndsTheWholeGroupWhileOutputFlows) {
    Runtime rt;
    // A grandchild holds both pipes and keeps writing; only a kill of the group ends the stream.
    TempDir dir;
    auto pid_file = dir.path() / "grandchild.pid";
    auto spawned = sidecar_spawn(shell_script("sh -c 'echo $$ > " + pid_file.string() +
                                              "; while :; do echo grandchild; done' & "
                                              "while [ ! -s " +
                                              pid_file.string() +
                                              " ]; do :; done; "
                                              "while :; do echo child >&2; done"),
                                 rt.tasks());
    int pid = spawned.child->pid();
    bool killed = false;
    auto got = run_sync(rt, collect(spawned, [&](const ProcessEvent& e, ChildHandle& child) {
                            if (!killed && e.kind != ProcessEvent::Kind::Terminated) {
                                killed = true;
                                child.kill();
                            }
                        }));
    EXPECT_TRUE(got.terminated);
    EXPECT_FALSE(got.code);
    EXPECT_EQ(got.signal, 9);
    // The grandchild is gone too (at most a zombie waiting for its new parent).
    int grandchild = 0;
    std::ifstream(pid_file) >> grandchild;
    ASSERT_GT(grandchild, 0);
    std::string stat;
    for (int i = 0; i < 100; ++i) {
        stat.clear();
        std::getline(std::ifstream("/proc/" + std::to_string(grandchild) + "/stat"), stat);
        if (stat.empty() || stat.find(") Z") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << stat;
    (void)pid;
    spawned.child->kill();  // harmless after the end
}

TEST(ProcessRunner, EnvironmentIsInheritedWithOurPairsOnTop) {
    ::setenv("PYTHONUTF8", "0", 1);
    ::setenv("REELHOLD_INHERITED", "kept", 1);
    Runtime rt;
    ProcessCommand command = shell_script("env");
    command.envs(sidecar_env());
    auto got = run(rt, command);
    auto has = [&](const std::string& line) {
        return std::find(got.out.begin(), got.out.end(), line) != got.out.end();
    };
    EXPECT_TRUE(has("PYTHONIOENCODING=utf-8"));
    EXPECT_TRUE(has("PYTHONUTF8=1"));
    EXPECT_FALSE(has("PYTHONUTF8=0"));
    EXPECT_TRUE(has("SSL_CERT_FILE=" + ca_bundle_path()));
    EXPECT_TRUE(has("REELHOLD_INHERITED=kept"));
    EXPECT_TRUE(std::filesystem::exists(ca_bundle_path()));
}

TEST(ProcessRunner, ChildGetsDefaultSigpipeAndNoStrayDescriptors) {
    ::signal(SIGPIPE, SIG_IGN);  // as the app does
    TempDir dir;
    // An extra descriptor of ours without close-on-exec must not reach the child.
    int stray = ::open((dir.path() / "stray").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(stray, 3);
    Runtime rt;
    auto got = run(rt, shell_script("ls /proc/self/fd | sort -n |  tr '\\n' ' '; echo; "
                                    "grep SigIgn /proc/self/status"));
    ::close(stray);
    ASSERT_EQ(got.out.size(), 2u);
    // 0, 1, 2 and the descriptor ls itself opened for the listing.
    EXPECT_EQ(got.out[0], "0 1 2 3 ");
    // SIGPIPE is signal 13: bit 12 of the ignored mask must be clear.
    auto mask =
        std::stoull(got.out[1].substr(got.out[1].find_first_of("0123456789abcdef")), nullptr, 16);
    EXPECT_EQ(mask & (1ull << 12), 0u);
}

TEST(ProcessRunner, RunToCompletionAndStartFailures) {
    Runtime rt;
    auto out =
        run_sync(rt, supervised_output(rt, shell_script("echo a; echo b >&2; printf c; exit 4")));
    EXPECT_EQ(out.end.code, 4);
    EXPECT_EQ(out.stdout_text, "a\nc\n");
    EXPECT_EQ(out.end.stderr_tail.joined(), "b");

    auto signalled = run_sync(rt, supervised_output(rt, shell_script("kill -9 $$")));
    EXPECT_FALSE(signalled.end.code);

    TempDir dir;
    std::ofstream(dir.path() / "not-executable") << "#!/bin/sh\n";
    for (const auto& missing : {dir.path() / "absent", dir.path() / "not-executable"}) {
        try {
            run_sync(rt, supervised_output(rt, ProcessCommand{missing, {}, {}}));
            ADD_FAILURE() << "started " << missing;
        } catch (const AppError& e) {
            EXPECT_NE(e.detail().find(missing.string()), std::string::npos) << e.detail();
        }
    }
}

TEST(ProcessRunner, ArgumentsAreNeverInterpreted) {
    Runtime rt;
    std::vector<std::string> args = {
        "-c", "printf '%s\\n' \"$@\"", "sh", "$HOME", "a b", "*", "; echo no", ""};
    auto got = run(rt, ProcessCommand{"/bin/sh", args, {}});
    EXPECT_EQ(got.out, (std::vector<std::string>{"$HOME", "a b", "*", "; echo no", ""}));
}

TEST(SidecarFolder, BesideTheExecutableOrAboveDeps) {
    struct Case {
        const char* exe;
        const char* folder;
    };
    const Case cases[] = {
        {"/opt/app/reelhold", "/opt/app"},
        {"/opt/app/deps/reelhold", "/opt/app"},
        {"/opt/app/depsx/reelhold", "/opt/app/depsx"},
        {"/opt/app/Deps/reelhold", "/opt/app/Deps"},
        {"/deps/reelhold", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(sidecar_folder_for(c.exe), c.folder) << c.exe;
    EXPECT_THROW(sidecar_folder_for("reelhold"), std::runtime_error);
    EXPECT_EQ(sidecar_command("yt-dlp").program, executable_path().parent_path() / "yt-dlp");
}

}  // namespace
}  // namespace reelhold
