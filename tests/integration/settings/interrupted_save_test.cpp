// A writer that dies in the middle of a save, or whose disk fills up, must never leave
// settings.json or approved-folders.json truncated: the next start reads the old content whole.
//
// The writer runs in a forked child with a file-size limit below the size of the new content,
// so the kernel stops it partway through the write: with SIGXFSZ (the process is killed
// mid-write), or, with that signal ignored, with a failing write, as on a full disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "paths/allowed_roots.hpp"
#include "paths/approved_folders_file.hpp"
#include "settings/settings_store.hpp"
#include "settings_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::SettingsEnv;

constexpr rlim_t kFileSizeLimit = 16 * 1024;

enum class Stop { Killed, WriteFails };

// Runs `save` in a child limited to kFileSizeLimit bytes per file. Answers how the child ended:
// the signal that killed it, or 1000 + its exit status.
int run_limited_writer(Stop stop, const std::function<void()>& save) {
    pid_t child = ::fork();
    if (child == 0) {
        if (stop == Stop::WriteFails) ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kFileSizeLimit, kFileSizeLimit};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        try {
            save();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? WTERMSIG(status) : 1000 + WEXITSTATUS(status);
}

TEST(InterruptedSave, SettingsFileKeepsItsOldContent) {
    SettingsEnv env;
    SettingsStore store;
    store.set_path(env.settings_file());
    Settings old = default_settings();
    old.theme = "dark";
    store.save_settings(old);
    const std::string saved = SettingsEnv::read(env.settings_file());

    Settings big = old;
    big.output_folder = "/" + std::string(4 * kFileSizeLimit, 'a');
    struct Case {
        Stop stop;
        int ending;  // the child's end: a signal, or 1000 + exit status
    } cases[] = {
        {Stop::Killed, SIGXFSZ}, {Stop::WriteFails, 1002},  // save_settings reported the failure
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run_limited_writer(c.stop, [&] { store.save_settings(big); }), c.ending);
        EXPECT_EQ(SettingsEnv::read(env.settings_file()), saved);
    }
    // The next save, with room to write, replaces the file whole.
    store.save_settings(big);
    EXPECT_EQ(parse_settings(std::string_view(SettingsEnv::read(env.settings_file()))), big);
}

TEST(InterruptedSave, ApprovalsFileHoldsAWholeListAfterTheWriterIsStopped) {
    SettingsEnv env;
    AllowedRoots roots;
    roots.set_file(env.approved_file());
    approve_folder(roots, env.downloads().string());

    // Folders with long names: each approval rewrites a longer list, until one passes the
    // size limit and is stopped partway.
    std::vector<std::string> expected{env.downloads().string()};
    for (int i = 0; expected.size() * 200 < 2 * kFileSizeLimit; ++i) {
        fs::path folder = env.home.path() / (std::to_string(i) + std::string(200, 'f'));
        fs::create_directories(folder);
        expected.push_back(folder.string());
    }
    for (Stop stop : {Stop::Killed, Stop::WriteFails}) {
        run_limited_writer(stop, [&] {
            for (std::size_t i = 1; i < expected.size(); ++i) approve_folder(roots, expected[i]);
        });
        // Whole, and the approvals up to the last one that fitted, in order.
        const auto entries = parse_approved_folders(SettingsEnv::read(env.approved_file()));
        ASSERT_TRUE(entries.has_value()) << "the list was cut short";
        ASSERT_GT(entries->size(), 1u);
        ASSERT_LT(entries->size(), expected.size());
        EXPECT_TRUE(std::equal(entries->begin(), entries->end(), expected.begin()));
    }
}

}  // namespace
}  // namespace reelhold
