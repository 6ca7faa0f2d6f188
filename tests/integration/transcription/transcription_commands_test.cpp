// The transcription commands through the real dispatcher: the argument checks of
// start_transcription in their order, the record a job starts with, cancelling, and the status
// and export commands on records in every state. Started jobs are held in their model step: the
// test holds the process-wide model-download lock, so no job gets further than "pending" and
// nothing is downloaded (the model host is a closed port on 127.0.0.1 besides).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "settings/settings_store.hpp"
#include "support/run_sync.hpp"
#include "support/test_app.hpp"
#include "transcription/model_download_lock.hpp"
#include "transcription/transcription_store.hpp"
#include "transcription/whisper_models.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using testing::run_sync;
using testing::TempHome;
using testing::TestApp;

// The answer for any file whose extension is not sound or video. The cases below show that
// ".JPEG", a bare "mp4" and a lone ".mp4" get it, while ".MP4" starts a job, so accepted
// extensions match regardless of case.
const std::string kNotMedia = "Transcription error: Only downloaded media files can be transcribed";

class TranscriptionCommands : public ::testing::Test {
  protected:
    // Members are built in declaration order: the temporary HOME first, then the Downloads folder,
    // then the app. The app is emplaced only after the folder exists. fs::canonical in downloads()
    // also throws if the folder is missing.
    TranscriptionCommands() {
        fs::create_directories(home.path() / "Downloads");
        app.emplace();
        store = app->state.try_get<TranscriptionStore>();
        // Set on the shared state before any job starts, so every job started in a test reads this
        // address.
        app->state.try_get<ModelSource>()->base_url = "https://127.0.0.1:1/whisper.cpp/resolve";
        // run_sync blocks until the app's runtime has acquired the lock. The guard stays in
        // `held`, so every job started afterwards waits for it and stays "pending".
        held.emplace(run_sync(app->runtime, model_download_lock().lock()));
    }

    // Every job whose task still runs is cancelled and seen to end before the app goes.
    ~TranscriptionCommands() override {
        // The ids are copied out first, so the map's mutex is not held while cancel_transcription
        // runs. The ending task removes its own entry from that same map.
        std::vector<std::string> ids;
        {
            std::lock_guard lock(store->cancel_handles->mutex);
            for (const auto& [id, handle] : store->cancel_handles->by_id) ids.push_back(id);
        }
        for (const std::string& id : ids) {
            app->call("cancel_transcription", {{"id", id}});
            // A cancelled job ends with a transcription-error event naming its id. If that event
            // does not arrive within 60 s, the job still ran when the app went.
            EXPECT_TRUE(ended(id)) << id;
        }
        // The lock is released only after every job has ended, so none can move on to its model
        // download.
        held.reset();
    }

    // Records hold canonical paths, so expected paths are built from the canonical folder as well.
    fs::path downloads() const { return fs::canonical(home.path() / "Downloads"); }

    // Only the name matters to the checks tested here. Jobs start on these files although their
    // content is not media.
    fs::path file(const fs::path& path) const {
        std::ofstream(path) << "not really media";
        return path;
    }

    // Read under the store's mutex. Comparing counts before and after shows that a refused start
    // adds no record.
    std::size_t job_count() const {
        std::lock_guard lock(store->jobs->mutex);
        return store->jobs->by_id.size();
    }

    // Empty when no matching event came within 60 s.
    std::optional<testing::RecordingShell::Event> ended(const std::string& id) {
        return app->shell.wait_for(
            [&](const auto& e) { return e.name == "transcription-error" && e.payload["id"] == id; },
            60s);
    }

    Answer start(Json args) { return app->call("start_transcription", std::move(args)); }

    // Declared first, so it is destroyed last, after the app that keeps its folders under it.
    TempHome home;
    std::optional<TestApp> app;
    std::shared_ptr<TranscriptionStore> store;
    std::optional<AsyncMutex::Guard> held;
};

// Some cases carry two faults, and the expected error shows which check runs first. For "b.srt"
// with model "Large", the answer is kNotMedia, not an unknown model. For "huge" with "AUTO", the
// model error wins over the language.
TEST_F(TranscriptionCommands, StartChecksItsArgumentsInOrder) {
    const std::string media = file(downloads() / "talk.mp4").string();
    const std::string outside = file(home.path() / "outside.mp4").string();
    const std::string outside_error =
        "IO error: That location is outside your download folders. Choose a folder with \"Save "
        "to\u2026\" in Reelhold first.";
    // A start with an absent, empty or null model shows "tiny", not the default model.
    // StatusRightAfterStart skips this step and sees "base".
    app->state.try_get<SettingsStore>()->settings_set([] {
        Settings settings = default_settings();
        settings.whisper_model = "tiny";
        return settings;
    }());

    const struct {
        const char* what;
        Json args;
        // Each case either expects an error, or expects a started job whose model and language are
        // checked.
        std::string error;        // empty: the job starts
        std::string model = {};   // of the started job
        Json language = nullptr;  // of the started job
    } cases[] = {
        // The path gate, its failures unchanged.
        {"missing",
         {{"filePath", (downloads() / "nope.mp4").string()}},
         "IO error: File not found: " + (downloads() / "nope.mp4").string()},
        {"relative", {{"filePath", "talk.mp4"}}, "IO error: Path must be absolute"},
        {"option-like", {{"filePath", "-i"}}, "IO error: Not a local file path"},
        {"a scheme", {{"filePath", "file://" + media}}, "IO error: Not a local file path"},
        {"a folder", {{"filePath", downloads().string()}}, "IO error: Not a regular file"},
        {"outside", {{"filePath", outside}}, outside_error},
        // Only sound and video.
        {".srt", {{"filePath", file(downloads() / "a.srt").string()}}, kNotMedia},
        {".txt", {{"filePath", file(downloads() / "a.txt").string()}}, kNotMedia},
        {".md", {{"filePath", file(downloads() / "a.md").string()}}, kNotMedia},
        {".png", {{"filePath", file(downloads() / "a.png").string()}}, kNotMedia},
        {".JPEG", {{"filePath", file(downloads() / "a.JPEG").string()}}, kNotMedia},
        {".exe", {{"filePath", file(downloads() / "a.exe").string()}}, kNotMedia},
        {"no extension", {{"filePath", file(downloads() / "mp4").string()}}, kNotMedia},
        {"only a leading dot", {{"filePath", file(downloads() / ".mp4").string()}}, kNotMedia},
        {"extension before model",
         {{"filePath", file(downloads() / "b.srt").string()}, {"model", "Large"}},
         kNotMedia},
        {".MP4", {{"filePath", file(downloads() / "loud.MP4").string()}}, "", "tiny"},
        {".m4a", {{"filePath", file(downloads() / "a.m4a").string()}}, "", "tiny"},
        {".weba", {{"filePath", file(downloads() / "a.weba").string()}}, "", "tiny"},
        // The model: the settings' one when absent or empty.
        {"model given", {{"filePath", media}, {"model", "small"}}, "", "small"},
        {"model empty", {{"filePath", media}, {"model", ""}}, "", "tiny"},
        {"model null", {{"filePath", media}, {"model", nullptr}}, "", "tiny"},
        {"Large",
         {{"filePath", media}, {"model", "Large"}},
         "Transcription error: Unknown Whisper model: Large"},
        {"model before language",
         {{"filePath", media}, {"model", "huge"}, {"language", "AUTO"}},
         "Transcription error: Unknown Whisper model: huge"},
        // The language: none for absent, empty or "auto".
        {"auto", {{"filePath", media}, {"language", "auto"}}, "", "tiny"},
        {"empty language", {{"filePath", media}, {"language", ""}}, "", "tiny"},
        {"de", {{"filePath", media}, {"language", "de"}}, "", "tiny", "de"},
        {"pt-br", {{"filePath", media}, {"language", "pt-br"}}, "", "tiny", "pt-br"},
        {"a-", {{"filePath", media}, {"language", "a-"}}, "", "tiny", "a-"},
        {"en-us", {{"filePath", media}, {"language", "en-us"}}, "", "tiny", "en-us"},
        {"AUTO",
         {{"filePath", media}, {"language", "AUTO"}},
         "Transcription error: Invalid language: AUTO"},
        {"Auto",
         {{"filePath", media}, {"language", "Auto"}},
         "Transcription error: Invalid language: Auto"},
        {"e", {{"filePath", media}, {"language", "e"}}, "Transcription error: Invalid language: e"},
        {"abcdef",
         {{"filePath", media}, {"language", "abcdef"}},
         "Transcription error: Invalid language: abcdef"},
        {"-en",
         {{"filePath", media}, {"language", "-en"}},
         "Transcription error: Invalid language: -en"},
        {"en_US",
         {{"filePath", media}, {"language", "en_US"}},
         "Transcription error: Invalid language: en_US"},
        {" en",
         {{"filePath", media}, {"language", " en"}},
         "Transcription error: Invalid language:  en"},
        // The shell's own argument errors, before the command runs.
        {"no filePath", Json::object(),
         "invalid argument `filePath` for command `start_transcription`: command "
         "start_transcription is missing the required key filePath"},
        {"filePath not a text",
         {{"filePath", 7}},
         "invalid argument `filePath` for command `start_transcription`: expected a string, got "
         "the number 7"},
        {"model not a text",
         {{"filePath", media}, {"model", true}},
         "invalid argument `model` for command `start_transcription`: expected a string, got true"},
    };
    // Lowercase version-4 form: the third group starts with 4, the fourth with 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused start must leave this count unchanged.
        const std::size_t before = job_count();
        Answer answer = start(c.args);
        if (!c.error.empty()) {
            EXPECT_FALSE(answer.ok);
            EXPECT_EQ(answer.value, c.error);
            EXPECT_EQ(job_count(), before);
            continue;
        }
        ASSERT_TRUE(answer.ok) << answer.value;
        ASSERT_TRUE(answer.value.is_string());
        const std::string id = answer.value;
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        std::optional<TranscriptionJob> job = transcription_job_snapshot(*store, id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->model, c.model);
        // An absent language is compared as JSON null, the case's default. So "auto" and "" count
        // as no language, and "de" must appear as "de".
        EXPECT_EQ(Json(job->language ? Json(*job->language) : Json(nullptr)), c.language);
        // The given paths are already built from the canonical Downloads folder, so this checks
        // that the record keeps the resolved path.
        EXPECT_EQ(job->file_path, fs::canonical(c.args["filePath"].get<std::string>()).string());
    }
}

TEST_F(TranscriptionCommands, StatusRightAfterStart) {
    const fs::path media = file(downloads() / "talk.mp4");
    // Through a link and a dot component: the record holds the canonical path.
    fs::create_symlink(media, downloads() / "link.mp4");
    // The record should name the link's target. The symlink and the "." component are both
    // resolved away, giving media's canonical path.
    Answer started = start({{"filePath", (downloads() / "." / "link.mp4").string()}});
    ASSERT_TRUE(started.ok) << started.value;
    const std::string id = started.value;

    Answer status = app->call("get_transcription_status", {{"id", id}});
    ASSERT_TRUE(status.ok) << status.value;
    // The status is an ordered_json, so items() yields keys in the order the command wrote them.
    // The test pins that order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : status.value.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"id", "filePath", "model", "language", "status", "progress",
                                        "modelDownloaded", "modelTotal", "error", "text",
                                        "segments", "srtPath", "vttPath", "txtPath", "createdAt"}));
    const Json& v = status.value;
    EXPECT_EQ(v["id"], id);
    EXPECT_EQ(v["filePath"], media.string());
    // The settings' default model, since this test never changes the settings.
    EXPECT_EQ(v["model"], "base");
    EXPECT_EQ(v["status"], "pending");
    EXPECT_EQ(v["progress"], 0);
    for (const char* key : {"language", "modelDownloaded", "modelTotal", "error", "text", "srtPath",
                            "vttPath", "txtPath"}) {
        EXPECT_TRUE(v[key].is_null()) << key;
    }
    EXPECT_EQ(v["segments"], Json::array());
    // UTC ISO 8601 time with no fraction, or with 3, 6 or 9 fractional digits.
    EXPECT_TRUE(std::regex_match(
        v["createdAt"].get<std::string>(),
        std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?Z)")))
        << v["createdAt"];
    // A waiting job sends no event.
    EXPECT_TRUE(app->shell.events().empty());
}

TEST_F(TranscriptionCommands, CancellingTwiceEndsTheJobOnce) {
    Answer started = start({{"filePath", file(downloads() / "talk.mp4").string()}});
    ASSERT_TRUE(started.ok) << started.value;
    const std::string id = started.value;
    // Both calls answer ok with null, even though the second finds the job already cancelled.
    for (int i = 0; i < 2; ++i) {
        Answer cancelled = app->call("cancel_transcription", {{"id", id}});
        EXPECT_TRUE(cancelled.ok);
        EXPECT_EQ(cancelled.value, nullptr);
    }
    auto event = ended(id);
    ASSERT_TRUE(event);
    // Comparing the dumped text also pins the key order: cancelled, error, id.
    EXPECT_EQ(event->payload.dump(),
              Json({{"cancelled", true}, {"error", "Transcription cancelled"}, {"id", id}}).dump());

    Answer status = app->call("get_transcription_status", {{"id", id}});
    EXPECT_EQ(status.value["status"], "cancelled");
    EXPECT_EQ(status.value["error"], "Transcription cancelled");
    // Still 0, because the held lock kept the job from ever making progress.
    EXPECT_EQ(status.value["progress"], 0);
    // Cancelling an ended job changes nothing and still answers null.
    EXPECT_EQ(app->call("cancel_transcription", {{"id", id}}).value, nullptr);
    EXPECT_EQ(app->call("get_transcription_status", {{"id", id}}).value, status.value);

    // Exactly one error event across both cancels, and no progress event, since the job never ran.
    std::size_t errors = 0;
    for (const auto& e : app->shell.events()) {
        EXPECT_NE(e.name, "transcription-progress");
        if (e.name == "transcription-error") ++errors;
    }
    EXPECT_EQ(errors, 1u);
    // The task has forgotten its handle.
    std::lock_guard lock(store->cancel_handles->mutex);
    // Once it has ended, the job's task removes its cancel handle.
    EXPECT_EQ(store->cancel_handles->by_id.count(id), 0u);
}

TEST_F(TranscriptionCommands, UnknownIds) {
    const std::string error = "Transcription error: Transcription not found: nope";
    for (const char* command : {"get_transcription_status", "cancel_transcription"}) {
        Answer answer = app->call(command, {{"id", "nope"}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.value, error) << command;
    }
    // The id lookup happens before the format check, because an invalid format on an unknown id
    // still answers "not found".
    Answer exported = app->call("export_transcript", {{"id", "nope"}, {"format", "xml"}});
    EXPECT_EQ(exported.value, error);
    // Refused by the shell's argument check before the command runs, with its own message format.
    Answer missing = app->call("get_transcription_status", Json::object());
    EXPECT_EQ(missing.value,
              "invalid argument `id` for command `get_transcription_status`: command "
              "get_transcription_status is missing the required key id");
}

// Records in final and unfinished states, stored as the pipeline leaves them.
TEST_F(TranscriptionCommands, FinishedJobsAndExport) {
    // Registered straight into the store, bypassing start_transcription, to get records in states
    // a held job never reaches.
    TranscriptionJob done;
    done.id = "done";
    done.status = TranscriptionStatus::Completed;
    done.progress = 100;
    done.text = "Hello world.";
    done.segments = {{0, 1, "Hello world."}};
    // The file is never created. The txt export below still answers the stored path, so the path
    // is not checked on disk.
    done.txt_path = (downloads() / "gone.txt").string();  // deleted since: still answered
    CancelHandle handle = register_transcription_job(*store, done);
    // A copy of the completed record, set to Processing and without text.
    TranscriptionJob running = done;
    running.id = "running";
    running.status = TranscriptionStatus::Processing;
    running.text.reset();
    register_transcription_job(*store, running);

    // A completed job is not cancelled, even while its task still holds its handle.
    EXPECT_EQ(app->call("cancel_transcription", {{"id", "done"}}).value, nullptr);
    // The returned handle stays uncancelled, so cancelling a completed job leaves it alone.
    EXPECT_FALSE(handle->is_cancelled());
    Answer status = app->call("get_transcription_status", {{"id", "done"}});
    EXPECT_EQ(status.value["status"], "completed");
    EXPECT_EQ(status.value["error"], nullptr);
    // The segment's integer times are written as 0.0 and 1.0, so start and end are floating-point
    // fields.
    EXPECT_EQ(status.value["segments"].dump(),
              R"([{"start":0.0,"end":1.0,"text":"Hello world."}])");

    // The srt case answers "not available" because only txt_path is set. "TXT" shows the format
    // match is case-sensitive. The "running" case fails on its state before its unknown format is
    // looked at.
    const struct {
        std::string id, format;
        bool ok;
        Json answer;
    } cases[] = {
        {"done", "txt", true, (downloads() / "gone.txt").string()},
        {"done", "srt", false, "Transcription error: SRT file not available"},
        {"done", "TXT", false, "Transcription error: Unsupported export format: TXT"},
        {"running", "xml", false, "Transcription error: Transcription is not yet complete"},
    };
    for (const auto& c : cases) {
        Answer answer = app->call("export_transcript", {{"id", c.id}, {"format", c.format}});
        EXPECT_EQ(answer.ok, c.ok) << c.id << " " << c.format;
        EXPECT_EQ(answer.value, c.answer) << c.id << " " << c.format;
    }
    // These records have no task: nothing is left to end.
    std::lock_guard lock(store->cancel_handles->mutex);
    // Without clearing, the destructor would cancel each id and wait 60 s for an error event that
    // no task sends, and each wait would fail.
    store->cancel_handles->by_id.clear();
}

}  // namespace
}  // namespace reelhold
