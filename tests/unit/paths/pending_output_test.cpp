// Result files written beside their place and renamed onto it: what a commit may replace, what
// a failure leaves, and inputs opened once after the path check.
#include "paths/pending_output.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "core/app_error.hpp"
#include "paths/checked_input.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// Truncates first, so the final name holds exactly this text.
void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorted, so results compare the same in any directory order.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// create gives an fd for a file inside the private folder; ASSERT works here because the helper
// returns void.
void write_pending(const PendingOutput& pending, const std::string& name, const std::string& text) {
    UniqueFd fd = pending.create(name);
    ASSERT_EQ(::write(fd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// With replace false, commit returns false for a taken name, a dangling link included, rather than
// throwing. With replace true, a file, a symlink or a hard link at the name gives way to the new
// file. A folder there throws.
TEST(PendingOutput, CommitReplacesOnlyWhenAsked) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "out";
    fs::create_directories(folder);
    write_file(dir.path() / "target", "outside");
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> before;  // puts something at the final name
        bool replace;
        std::optional<bool> committed;  // none: throws
        std::string error;
    } cases[] = {
        {"a free name", [](const fs::path&) {}, false, true, ""},
        {"a file there", [](const fs::path& p) { write_file(p, "theirs"); }, false, false, ""},
        {"a file there, replaced", [](const fs::path& p) { write_file(p, "theirs"); }, true, true,
         ""},
        {"a dangling link there", [&](const fs::path& p) { fs::create_symlink("/nowhere", p); },
         false, false, ""},
        {"a link there, replaced",
         [&](const fs::path& p) { fs::create_symlink(dir.path() / "target", p); }, true, true, ""},
        {"a hard link there, replaced",
         [&](const fs::path& p) { fs::create_hard_link(dir.path() / "target", p); }, true, true,
         ""},
        {"a folder there", [](const fs::path& p) { fs::create_directories(p / "x"); }, true,
         std::nullopt, "IO error: Can't replace that item"},
    };
    for (const auto& c : cases) {
        const fs::path final_path = folder / "clip.mp4";
        c.before(final_path);
        {
            // PendingOutput lives only in this block, so it is gone before the listing below runs,
            // whether commit returned or threw.
            PendingOutput pending(folder, "clip.mp4");
            write_pending(pending, "clip.mp4", "ours");
            EXPECT_EQ(pending.size_of("clip.mp4"), 4) << c.what;
            if (c.committed) {
                EXPECT_EQ(pending.commit("clip.mp4", "clip.mp4", c.replace), *c.committed)
                    << c.what;
            } else {
                try {
                    pending.commit("clip.mp4", "clip.mp4", c.replace);
                    ADD_FAILURE() << c.what;
                } catch (const AppError& e) {
                    EXPECT_EQ(e.message(), c.error) << c.what;
                }
            }
        }
        // Whatever happened, the private folder is gone.
        EXPECT_EQ(listing(folder), std::vector<std::string>{"clip.mp4"}) << c.what;
        // Compares the optional with true, so this holds only for committed cases; nullopt and
        // false both skip it.
        if (c.committed == true) {
            EXPECT_FALSE(fs::is_symlink(final_path)) << c.what;
            EXPECT_EQ(read_file(final_path), "ours") << c.what;
        }
        // "target" keeps its text, which shows that replacing the link or the hard link never
        // wrote through to what they point at.
        EXPECT_EQ(read_file(dir.path() / "target"), "outside") << c.what;
        // Clears the file, link or folder at the final name before the next case.
        fs::remove_all(final_path);
    }
}

// The private folder is hidden, starts with the first 200 characters of the file name followed by
// ".unfinished-", and has mode 0700. It is removed with whatever it holds when its PendingOutput
// goes.
TEST(PendingOutput, HiddenPrivateFolderNamedAfterItsFile) {
    testing::TempDir dir;
    std::optional<PendingOutput> pending;
    pending.emplace(dir.path(), std::string(300, 'a') + ".mp4");
    std::vector<std::string> names = listing(dir.path());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("." + std::string(200, 'a') + ".unfinished-")) << names[0];
    struct stat status {};
    ASSERT_EQ(::stat((dir.path() / names[0]).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    write_pending(*pending, "left.mp4", "partial");
    pending.reset();
    EXPECT_TRUE(listing(dir.path()).empty());

    // A folder that is now a link to elsewhere is not the folder the path check looked at.
    fs::create_directories(dir.path() / "real");
    fs::create_symlink(dir.path() / "real", dir.path() / "link");
    // Making a private folder through a path that is a symlink throws.
    EXPECT_THROW(PendingOutput(dir.path() / "link", "x.mp4"), AppError);
}

// What a killed run leaves is removed by the next private folder made there and by the sweep
// that start-up runs; only our own folders that nobody holds go.
TEST(PendingOutput, RemovesTheFoldersThatNobodyHolds) {
    // A folder is swept only if its name is "." + text + ".unfinished-" + eight lowercase hex
    // digits, it is a real folder (not a file or a link), and no one holds a lock on it. The kept
    // list holds each name that breaks one of these rules.
    testing::TempDir dir;
    const fs::path folder = dir.path();
    const auto make_left = [&](const std::string& name) {
        fs::create_directory(folder / name);
        write_file(folder / name / "clip.mp4", "half a clip");
    };
    make_left(".clip.mp4.unfinished-0123abcd");         // a killed run's
    make_left(".talk.transcript.unfinished-89abcdef");  // a killed transcription's
    make_left(".held.mp4.unfinished-fedcba98");         // a live run's, held below
    make_left(".upper.mp4.unfinished-0123ABCD");        // not a name we make
    make_left(".short.mp4.unfinished-0123abc");
    make_left("visible.unfinished-0123abcd");
    make_left("notes");
    write_file(folder / ".file.mp4.unfinished-0123abcd", "a file, not our folder");
    fs::create_symlink(folder / "notes", folder / ".link.mp4.unfinished-0123abcd");
    const std::vector<std::string> kept = {
        ".file.mp4.unfinished-0123abcd",  ".held.mp4.unfinished-fedcba98",
        ".link.mp4.unfinished-0123abcd",  ".short.mp4.unfinished-0123abc",
        ".upper.mp4.unfinished-0123ABCD", "notes",
        "visible.unfinished-0123abcd"};

    // An exclusive flock on the folder's fd stands for a live run; the sweeps leave it alone until
    // held.reset() closes that fd.
    UniqueFd held(::open((folder / ".held.mp4.unfinished-fedcba98").c_str(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);

    // First pass: making a new private folder sweeps the folder. Second pass: remove_abandoned is
    // called directly, after the killed run's folder has been made again.
    for (bool at_start_up : {false, true}) {
        SCOPED_TRACE(at_start_up ? "start-up" : "a new private folder");
        if (at_start_up) {
            make_left(".clip.mp4.unfinished-0123abcd");
            PendingOutput::remove_abandoned(folder);
            EXPECT_EQ(listing(folder), kept);
            continue;
        }
        // The new run's folder is already held, so the sweep right after this leaves it, which the
        // count of kept + 1 shows.
        PendingOutput pending(folder, "new.mp4");
        std::vector<std::string> names = listing(folder);
        const auto made = std::ranges::find_if(names, [](const std::string& name) {
            return name.starts_with(".new.mp4.unfinished-");
        });
        ASSERT_NE(made, names.end());
        names.erase(made);
        EXPECT_EQ(names, kept);
        // A new run's folder is held from the start: another run's sweep leaves it be.
        PendingOutput::remove_abandoned(folder);
        EXPECT_EQ(listing(folder).size(), kept.size() + 1);
    }
    // "notes" is not one of our names, so its file is left untouched.
    EXPECT_EQ(read_file(folder / "notes" / "clip.mp4"), "half a clip");
    held.reset();
    PendingOutput::remove_abandoned(folder);
    EXPECT_FALSE(fs::exists(folder / ".held.mp4.unfinished-fedcba98"));
}

// Only a regular file inside the roots is opened; the checked path and the fd are returned
// together, and a read at offset 0 gives the first byte, 'm'. A FIFO and a folder both named like
// media files are refused as not regular files.
TEST(CheckedInput, OpensOnlyRegularFilesInsideTheRoots) {
    testing::TempDir dir;
    const fs::path root = dir.path();
    write_file(root / "a.mp4", "media");
    ::mkfifo((root / "pipe.mp4").c_str(), 0600);
    fs::create_directories(root / "folder.mp4");
    CheckedInput input = open_existing_file_in_roots((root / "a.mp4").string(), {root});
    EXPECT_EQ(input.path, root / "a.mp4");
    char byte = 0;
    EXPECT_EQ(::pread(input.fd.get(), &byte, 1, 0), 1);
    EXPECT_EQ(byte, 'm');
    for (const char* name : {"pipe.mp4", "folder.mp4"}) {
        try {
            open_existing_file_in_roots((root / name).string(), {root});
            ADD_FAILURE() << name;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "IO error: Not a regular file") << name;
        }
    }
}

}  // namespace
}  // namespace reelhold
