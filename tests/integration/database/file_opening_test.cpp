/*
 * Checks the open_file and show_in_folder commands against the test app's opener, which records
 * each path it is given under a mutex. open_file opens a file inside the approved Downloads
 * folder. Outside it, a file opens only when its exact path is stored as a history output_path,
 * and the opener gets the canonical path. Other files, links leading out, missing files and
 * relative paths get the error texts below. show_in_folder reveals any existing absolute path. A
 * failing opener turns its exception text into an IO error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "database_app.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::DatabaseApp;

// The answer for a path that is neither inside the approved folders nor a recorded download.
const std::string kOutside =
    "IO error: That location is outside your download folders. Choose a folder with \"Save to…\" "
    "in Reelhold first.";
const std::string kNotMedia = "IO error: Only downloaded media files can be opened from Reelhold";

// Creates the parent folders, writes a few bytes and returns the path, so a file can be made and
// named in one expression.
fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "data";
    return path;
}

class FileOpening : public ::testing::Test {
  protected:
    void record(const fs::path& output_path) {
        // The row stores the path exactly as given, not its canonical form. Its id is the file
        // name.
        db.sql("INSERT INTO history (id, url, title, output_path) VALUES (?1, 'u', 't', ?2)",
               {output_path.filename().string(), output_path.string()});
    }
    Answer open(const fs::path& path) {
        return db.app->call("open_file", {{"path", path.string()}});
    }
    std::vector<fs::path> opened() {
        // The opener is written from the command's side, so the list is copied under its mutex.
        std::lock_guard lock(db.app->opener.mutex);
        return db.app->opener.opened;
    }

    DatabaseApp db;
    // This member is initialised from db.home, so it must stay declared after db.
    fs::path elsewhere = db.home.path() / "elsewhere";  // never approved
};

TEST_F(FileOpening, OpensApprovedOrRecordedMediaOnly) {
    fs::path approved_video = touch(db.downloads() / "clip.mp4");
    fs::path notes = touch(db.downloads() / "notes.txt");
    fs::path pdf = touch(db.downloads() / "manual.pdf");
    fs::path recorded = touch(elsewhere / "recorded.mkv");
    fs::path unrecorded = touch(elsewhere / "other.mkv");
    fs::path deleted = elsewhere / "deleted.mp4";
    fs::path folder_download = elsewhere / "folder";
    touch(folder_download / "inside.mp4");
    // The name ends in .mp4 but the link leads to the PDF, and the case below expects kNotMedia
    // for it.
    fs::create_symlink(pdf, db.downloads() / "disguised.mp4");
    record(recorded);
    record(deleted);
    // A recorded folder does not make the files inside it openable.
    record(folder_download);

    struct Case {
        fs::path path;
        std::string error;  // empty: opened
    };
    const Case cases[] = {
        {approved_video, ""},
        {notes, ""},
        {recorded, ""},  // its folder was never approved
        {db.downloads() / "sub" / ".." / "clip.mp4", ""},
        {pdf, kNotMedia},
        {db.downloads() / "disguised.mp4", kNotMedia},
        {unrecorded, kOutside},
        {deleted, "IO error: File not found: " + deleted.string()},
        {folder_download / "inside.mp4", kOutside},
        {"relative.mp4", "IO error: Path must be absolute"},
    };
    // The "sub/.." case resolves through sub, so the folder must exist before the loop.
    fs::create_directories(db.downloads() / "sub");
    std::vector<fs::path> expected_opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto answer = open(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(answer.ok) << answer.value;
            EXPECT_EQ(answer.value, nullptr);
            // The opener receives canonical paths. The sub/.. case therefore adds
            // Downloads/clip.mp4 a second time.
            expected_opened.push_back(fs::canonical(c.path));
        } else {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, c.error);
        }
    }
    // The paths the opener got must match the expected paths in count and order.
    EXPECT_EQ(opened(), expected_opened);

    // Once its row is gone, a recorded file outside the approved folders no longer opens.
    db.sql("DELETE FROM history");
    // The history table is read on each call, so removing the row takes the approval away at once.
    EXPECT_EQ(open(recorded).value, kOutside);
}

TEST_F(FileOpening, ARecordedFileCountsOnlyAsItselfAndNotAsALinkLeadingOut) {
    // Recorded downloads outside the approved folders, each later swapped for a link (or
    // reached through one), and a private file outside that the links lead to.
    fs::path secret = touch(elsewhere / "private" / "secret.mkv");
    fs::path kept = touch(elsewhere / "kept.mkv");
    fs::path alias = elsewhere / "alias.mkv";  // a link to a recorded file, not itself recorded
    // alias is a link to a recorded file but is not recorded itself.
    fs::create_symlink(kept, alias);
    fs::path swapped = elsewhere / "swapped.mkv";
    // swapped is recorded but is a link to the private file.
    fs::create_symlink(secret, swapped);
    touch(secret.parent_path() / "clip.mkv");
    fs::path folder_swapped = elsewhere / "moved" / "clip.mkv";  // its folder became a link
    // moved is a link to the private folder, so the recorded folder_swapped path reaches a file
    // inside it.
    fs::create_symlink(secret.parent_path(), elsewhere / "moved");
    fs::create_symlink(secret.parent_path(), elsewhere / "private-link");
    fs::path approved_video = touch(db.downloads() / "clip.mp4");
    fs::path swapped_inside = elsewhere / "inside.mp4";  // a link into an approved folder
    fs::create_symlink(approved_video, swapped_inside);
    // All four rows store the link paths as given.
    for (const fs::path& p : {kept, swapped, folder_swapped, swapped_inside}) record(p);

    struct Case {
        fs::path path;
        std::string error;  // empty: opened, as its canonical path
    };
    // Only recorded paths that resolve to themselves open, whatever spelling of the same path is
    // used. swapped_inside also opens, because its target is inside Downloads. Every path that
    // leads out through a link is refused.
    const Case cases[] = {
        {kept, ""},
        {elsewhere / "." / "kept.mkv", ""},  // the same path, spelt another way
        {alias, kOutside},
        {swapped, kOutside},
        {secret, kOutside},
        {folder_swapped, kOutside},
        {elsewhere / "private-link" / "clip.mkv", kOutside},
        {secret.parent_path() / "clip.mkv", kOutside},
        {swapped_inside, ""},  // it leads into the approved folders
    };
    std::vector<fs::path> expected_opened;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto answer = open(c.path);
        if (c.error.empty()) {
            EXPECT_TRUE(answer.ok) << answer.value;
            // For swapped_inside the canonical path is the approved video, not the link.
            expected_opened.push_back(fs::canonical(c.path));
        } else {
            EXPECT_EQ(answer.value, c.error);
        }
    }
    EXPECT_EQ(opened(), expected_opened);
}

TEST_F(FileOpening, AHistoryThatCannotBeReadLeavesTheApprovedFolders) {
    fs::path video = touch(db.downloads() / "clip.mp4");
    fs::path recorded = touch(elsewhere / "recorded.mkv");
    record(recorded);
    // With the table renamed, the history cannot be read. Downloads files still open, and recorded
    // files get kOutside instead of a database error.
    db.sql("ALTER TABLE history RENAME TO old_history");
    EXPECT_TRUE(open(video).ok);
    EXPECT_EQ(open(recorded).value, kOutside);
}

TEST_F(FileOpening, RevealsAnyExistingItemByItsCanonicalPath) {
    fs::path outside = touch(elsewhere / "file.bin");
    // The link sits inside Downloads but leads outside. The revealed path is its target.
    fs::create_symlink(outside, db.downloads() / "link");
    struct Case {
        std::string path;
        std::string error;  // empty: revealed
        fs::path revealed{};
    };
    // A relative path gets "File not found". The empty string, a file: URL and a text starting
    // with '-' get "Not a local file path".
    const Case cases[] = {
        {outside.string(), "", outside},
        {elsewhere.string(), "", elsewhere},
        {(db.downloads() / "link").string(), "", outside},
        {"elsewhere/file.bin", "IO error: File not found: elsewhere/file.bin"},
        {"", "IO error: Not a local file path"},
        {(elsewhere / "missing").string(),
         "IO error: File not found: " + (elsewhere / "missing").string()},
        {"file:///etc/hostname", "IO error: Not a local file path"},
        {"-x", "IO error: Not a local file path"},
    };
    std::vector<fs::path> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        auto answer = db.app->call("show_in_folder", {{"path", c.path}});
        if (c.error.empty()) {
            EXPECT_TRUE(answer.ok) << answer.value;
            expected.push_back(c.revealed);
        } else {
            EXPECT_EQ(answer.value, c.error);
        }
    }
    std::lock_guard lock(db.app->opener.mutex);
    EXPECT_EQ(db.app->opener.revealed, expected);
    // show_in_folder never calls the opener's open_path.
    EXPECT_TRUE(db.app->opener.opened.empty());
}

class FailingOpener : public Opener {
  public:
    // Both methods throw, so the commands' error handling is what gets tested.
    void open_path(const fs::path&) override { throw std::runtime_error("no application"); }
    void reveal_path(const fs::path&) override { throw std::runtime_error("no file manager"); }
};

TEST_F(FileOpening, OpenerFailuresAnswerTheirText) {
    fs::path video = touch(db.downloads() / "clip.mp4");
    FailingOpener failing;
    // The handle reuses the app's parts and puts the failing opener in place of the recording one.
    AppHandle handle{db.app->runtime, db.app->state, db.app->shell,  db.app->dirs,
                     db.app->picker,  failing,       db.app->secrets};
    auto call = [&](const std::string& name) {
        // dispatch answers through a callback. The promise blocks until it has run, so `done` can
        // be captured by reference.
        std::promise<Answer> done;
        dispatch(handle, db.app->table, name, {{"path", video.string()}},
                 [&](Answer a) { done.set_value(std::move(a)); });
        return done.get_future().get();
    };
    // The answer is "IO error: " followed by the exception's text.
    EXPECT_EQ(call("open_file").value, "IO error: no application");
    EXPECT_EQ(call("show_in_folder").value, "IO error: no file manager");
}

}  // namespace
}  // namespace reelhold
