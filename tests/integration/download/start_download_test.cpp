// start_download through the real dispatcher: the checks in their order, what is queued, and
// the job its runs download with. Every run is held in the slot wait by a blocker that owns the
// only slot, so no yt-dlp is started here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "download/download_queue.hpp"
#include "settings/settings_store.hpp"
#include "support/slot_waits.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testing::TempHome;
using testing::TestApp;

// Expected for any non-http(s) address, including one with no scheme at all.
const std::string kInvalidUrl = "Invalid URL. Only http and https URLs are supported.";
// Expected when the output folder is not an approved download folder. The text uses a single
// ellipsis character.
const std::string kOutside =
    "IO error: That location is outside your download folders. Choose a folder with \"Save "
    "to\u2026\" in Reelhold first.";

// The expected error for a folder whose path contains a shell-style variable. For the folder
// "a${PATH}b" the reference reported is "${PATH}", followed by the full path.
std::string variable_in_folder(const std::string& reference, const fs::path& folder) {
    return "IO error: yt-dlp can't save into a folder whose path contains \"" + reference +
           "\": " + folder.string();
}

class StartDownload : public ::testing::Test {
  protected:
    // Downloads is created in the temporary home before the app is constructed, which is why the
    // app is held in an optional.
    StartDownload() {
        fs::create_directories(home.path() / "Downloads");
        app.emplace();
        queue = app->state.try_get<DownloadQueue>();
        DownloadItem blocker;
        blocker.id = "blocker";
        queue->push_item(blocker);
        // With one slot, held by the blocker, every run that start_download queues waits for a
        // slot instead of starting yt-dlp.
        queue->set_max_concurrency(1);
        EXPECT_TRUE(slots.acquired(*queue, "blocker", queue->begin_run("blocker")));
    }

    // Canonical form, because the stored output path and the job's template are compared against
    // paths built from this.
    fs::path downloads() const { return fs::canonical(home.path() / "Downloads"); }

    // A folder inside Downloads (approved through it).
    fs::path folder(const std::string& name) const {
        fs::path path = downloads() / name;
        fs::create_directories(path);
        return path;
    }

    Answer start(Json args) { return app->call("start_download", std::move(args)); }

    // Minus one for the blocker entry.
    std::size_t queued() const { return queue->list_items().size() - 1; }

    testing::SlotWaits slots;  // outlives the queue, which may still hold its waits
    TempHome home;
    std::optional<TestApp> app;
    std::shared_ptr<DownloadQueue> queue;
};

TEST_F(StartDownload, RefusedRequestsQueueNothing) {
    // A local address on port 9. Accepted requests never get past the slot wait here.
    const std::string url = "http://127.0.0.1:9/v.mp4";
    struct Case {
        Json args;
        std::string error;
    } cases[] = {
        {{{"url", "ftp://127.0.0.1/v.mp4"}}, kInvalidUrl},
        {{{"url", "127.0.0.1/v.mp4"}}, kInvalidUrl},
        // Checked before the format: the address is the first thing looked at.
        {{{"url", "file:///etc/passwd"}, {"format", "nope"}}, kInvalidUrl},
        {{{"url", url}, {"format", " best"}}, "Internal error: Invalid format"},
        {{{"url", url}, {"format", "audio-xyz"}}, "Internal error: Unknown audio format: xyz"},
        {{{"url", url}, {"filenameTemplate", "${HOME}.%(ext)s"}},
         "Settings error: Invalid file name template: it can't contain \"$\""},
        {{{"url", url}, {"filenameTemplate", "a/b.%(ext)s"}},
         "Settings error: Invalid file name template: it can't contain folders"},
        {{{"url", url}, {"outputDir", " " + downloads().string()}},
         "Settings error: Output path must be absolute"},
        {{{"url", url}, {"outputDir", "relative/folder"}},
         "Settings error: Output path must be absolute"},
        {{{"url", url}, {"outputDir", "/"}}, kOutside},
        {{{"url", url}, {"outputDir", folder("$HOME").string()}},
         variable_in_folder("$HOME", folder("$HOME"))},
        {{{"url", url}, {"outputDir", folder("a${PATH}b").string()}},
         variable_in_folder("${PATH}", folder("a${PATH}b"))},
        {{{"url", url}, {"outputDir", folder("x$_y").string()}},
         variable_in_folder("$_y", folder("x$_y"))},
    };
    // Each refusal answers exactly its error string, and afterwards nothing beyond the blocker is
    // queued.
    for (const auto& c : cases) {
        Answer answer = start(c.args);
        EXPECT_FALSE(answer.ok) << c.args.dump();
        EXPECT_EQ(answer.value, c.error) << c.args.dump();
    }
    EXPECT_EQ(queued(), 0u);
}

TEST_F(StartDownload, QueuesTheEntryAndTheJobItsRunsUse) {
    // "$1" and a trailing "$" are not variable references, so this folder is accepted, unlike
    // "$HOME" or "x$_y" above.
    fs::path percent = folder("100% sure $1 $");
    // An uppercase scheme is accepted, and an empty format falls back to the default format.
    Answer answer = start({{"url", "HTTP://127.0.0.1:9/Clip.mp4?a=%41"},
                           {"format", ""},
                           {"outputDir", percent.string()},
                           {"thumbnail", "http://127.0.0.1:9/t.jpg"},
                           {"duration", 212},
                           {"uploader", "Someone"}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    const std::string id = answer.value.get<std::string>();
    EXPECT_TRUE(std::regex_match(
        id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));

    auto item = queue->get_item(id);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->url, "HTTP://127.0.0.1:9/Clip.mp4?a=%41");  // as given, not normalised
    // With no title given, the entry shows this placeholder. An empty title given explicitly stays
    // empty.
    EXPECT_EQ(item->title, "Fetching...");
    EXPECT_EQ(item->status, DownloadStatus::Queued);
    EXPECT_EQ(item->format, default_settings().default_format);
    EXPECT_EQ(item->output_path, percent.string());
    Json entry = download_item_to_json(*item);
    // The integer 212 comes back as the floating-point 212.0.
    EXPECT_EQ(entry["duration"].dump(), "212.0");
    EXPECT_EQ(entry["uploader"], "Someone");

    auto job = queue->get_job(id);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->url, item->url);
    EXPECT_EQ(job->output_dir, percent);
    // In the job's template "%" becomes "%%" while "$" is kept. The filename template is then
    // appended after a "/".
    EXPECT_EQ(job->output_template,
              downloads().string() + "/100%% sure $1 $/" + default_settings().filename_template);
    EXPECT_EQ(answer.value, Json(id));
}

TEST_F(StartDownload, FolderAndTemplateFallBackToTheSettings) {
    auto store = app->state.try_get<SettingsStore>();
    Settings settings = store->settings_get();
    settings.output_folder = folder("from settings").string();
    settings.filename_template = "%(id)s.%(ext)s";
    settings.default_format = "audio-mp3";
    store->settings_set(settings);

    // An all-blank outputDir falls back to the settings folder, and the template and format also
    // come from the settings.
    Answer a = start({{"url", "https://127.0.0.1:9/a"}, {"outputDir", "  "}, {"title", ""}});
    ASSERT_TRUE(a.ok) << a.value.dump();
    auto job = queue->get_job(a.value.get<std::string>());
    EXPECT_EQ(job->output_template, folder("from settings").string() + "/%(id)s.%(ext)s");
    EXPECT_EQ(job->format, "audio-mp3");
    EXPECT_EQ(queue->get_item(a.value.get<std::string>())->title, "");

    // A setting that names no approved folder falls back to Downloads.
    settings.output_folder = "/";
    store->settings_set(settings);
    Answer b = start({{"url", "https://127.0.0.1:9/a"}, {"filenameTemplate", "x.%(ext)s"}});
    ASSERT_TRUE(b.ok) << b.value.dump();
    EXPECT_EQ(queue->get_job(b.value.get<std::string>())->output_template,
              downloads().string() + "/x.%(ext)s");
    // Each start_download queues a new entry with its own id, even for the same URL.
    EXPECT_NE(a.value, b.value);
    EXPECT_EQ(queued(), 2u);
}

}  // namespace
}  // namespace reelhold
