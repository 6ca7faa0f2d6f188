// get_settings and update_settings through the dispatcher, with real files under a temporary
// HOME.
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "download/download_queue.hpp"
#include "settings/settings.hpp"
#include "settings/settings_store.hpp"
#include "settings_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::load_previous_run;
using testing::SettingsEnv;
using testing::TestApp;
using Json = nlohmann::ordered_json;

class SettingsCommands : public ::testing::Test {
  protected:
    void SetUp() override { load_previous_run(app); }

    // A valid argument: the defaults with `changes` laid over them.
    Json with(const Json& changes) const {
        Json s = settings_to_json(default_settings());
        for (const auto& [key, value] : changes.items()) s[key] = value;
        return s;
    }
    std::uint32_t limit() { return app.state.try_get<DownloadQueue>()->max_concurrency(); }

    SettingsEnv env;
    TestApp app;
};

TEST_F(SettingsCommands, ChecksInOrderAndStoresNothingOnFailure) {
    fs::create_directories(env.home.path() / "elsewhere");
    const std::string outside =
        "IO error: That location is outside your download folders. Choose a folder with \"Save "
        "to\xE2\x80\xA6\" in Reelhold first.";
    struct Case {
        const char* name;
        Json changes;
        std::string error;
    } cases[] = {
        {"folder outside", {{"outputFolder", (env.home.path() / "elsewhere").string()}}, outside},
        {"relative folder",
         {{"outputFolder", "Downloads"}},
         "Settings error: Output path must be absolute"},
        {"empty folder", {{"outputFolder", ""}}, "IO error: Not a local file path"},
        {"missing folder",
         {{"outputFolder", env.downloads().string() + "/nope"}},
         "IO error: That folder doesn't exist"},
        {"folder before template",
         {{"outputFolder", ""}, {"filenameTemplate", "a/b"}},
         "IO error: Not a local file path"},
        {"template before format",
         {{"filenameTemplate", "x.mp4"}, {"defaultFormat", "8k"}},
         "Settings error: Invalid file name template: it must end with .%(ext)s"},
        {"format before model",
         {{"defaultFormat", "8k"}, {"whisperModel", "Huge"}},
         "Settings error: Invalid default format"},
        {"model before concurrency",
         {{"whisperModel", "Huge"}, {"concurrency", 0}},
         "Transcription error: Unknown Whisper model: Huge"},
        {"concurrency 0",
         {{"concurrency", 0}, {"language", "fr"}},
         "Settings error: Invalid number of parallel downloads"},
        {"concurrency 11",
         {{"concurrency", 11}},
         "Settings error: Invalid number of parallel downloads"},
        {"language before theme",
         {{"language", "fr"}, {"theme", "Dark"}},
         "Settings error: Invalid language"},
        {"theme", {{"theme", "Dark"}}, "Settings error: Invalid theme"},
    };
    for (const auto& c : cases) {
        Answer a = app.call("update_settings", {{"settings", with(c.changes)}});
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.value, c.error) << c.name;
    }
    EXPECT_EQ(app.state.try_get<SettingsStore>()->settings_get(), default_settings());
    EXPECT_EQ(limit(), 2u);
    EXPECT_FALSE(fs::exists(env.settings_file()));
}

TEST_F(SettingsCommands, ArgumentsTheReaderRefuses) {
    for (const Json& args :
         {Json::object(), Json{{"settings", nullptr}}, Json{{"settings", 5}},
          Json{{"settings", {{"concurrency", "3"}}}}, Json{{"settings", {{"concurrency", 2.5}}}}}) {
        Answer a = app.call("update_settings", args);
        EXPECT_FALSE(a.ok) << args;
        EXPECT_NE(a.value.get<std::string>().find("`settings`"), std::string::npos) << a.value;
    }
}

TEST_F(SettingsCommands, StoresTheCanonicalRecordWithoutTheKey) {
    fs::create_directories(env.downloads() / "shows");
    fs::create_symlink(env.downloads() / "shows", env.home.path() / "shows-link");
    const Json changes = {{"outputFolder", (env.home.path() / "shows-link").string() + "/"},
                          {"concurrency", 10},
                          {"language", "zh-TW"},
                          {"aiApiKey", "sk-ant-secret"}};
    Answer a = app.call("update_settings", {{"settings", with(changes)}});
    ASSERT_TRUE(a.ok) << a.value;

    Json expected = with(changes);
    expected["outputFolder"] = (env.downloads() / "shows").string();
    expected["aiApiKey"] = "";
    EXPECT_EQ(a.value.dump(), expected.dump());  // key order too
    EXPECT_EQ(app.call("get_settings").value.dump(), expected.dump());
    EXPECT_EQ(SettingsEnv::read(env.settings_file()), expected.dump(2));
    EXPECT_EQ(SettingsEnv::read(env.settings_file()).find("sk-ant"), std::string::npos);
    EXPECT_EQ(limit(), 10u);

    // Keys left out take their defaults; concurrency 1 is the lower bound.
    a = app.call("update_settings", {{"settings", {{"concurrency", 1}}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["outputFolder"], env.downloads().string());
    EXPECT_EQ(a.value["language"], "en");
    EXPECT_EQ(limit(), 1u);

    // The array form is read too.
    a = app.call("update_settings",
                 {{"settings", {env.downloads().string(), "%(id)s.%(ext)s", "audio-mp3", 3}}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value["defaultFormat"], "audio-mp3");
    EXPECT_EQ(limit(), 3u);
}

TEST(SettingsCommandsAlone, ALeftOutFolderFailsWhenDownloadsIsNotApproved) {
    // The Downloads folder appears only after start-up, so it is not approved.
    SettingsEnv env;
    fs::remove(env.downloads());
    TestApp app;
    load_previous_run(app);
    fs::create_directories(env.downloads());
    Answer a = app.call("update_settings", {{"settings", Json::object()}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>().rfind("IO error: That location is outside", 0), 0u)
        << a.value;
}

TEST_F(SettingsCommands, AFailedSaveKeepsTheOldSettingsButTheNewLimit) {
    ASSERT_TRUE(app.call("update_settings", {{"settings", with({{"theme", "dark"}})}}).ok);
    const std::string saved = SettingsEnv::read(env.settings_file());
    // A folder where the temporary file must go makes the write fail.
    const fs::path temporary = env.config() / "settings.json.tmp";
    fs::create_directory(temporary);

    Answer a =
        app.call("update_settings", {{"settings", with({{"theme", "light"}, {"concurrency", 7}})}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "IO error: Is a directory");
    EXPECT_EQ(app.call("get_settings").value["theme"], "dark");
    EXPECT_EQ(SettingsEnv::read(env.settings_file()), saved);
    EXPECT_EQ(limit(), 7u);

    // A temporary file left behind is simply overwritten by the next save.
    fs::remove(temporary);
    SettingsEnv::write(temporary, "left over from a failed rename, and longer than the new file");
    ASSERT_TRUE(app.call("update_settings", {{"settings", with({{"theme", "light"}})}}).ok);
    EXPECT_EQ(parse_settings(std::string_view(SettingsEnv::read(env.settings_file()))).theme,
              "light");
}

TEST(SettingsStoreSave, WithoutAPathTheChangeStaysInMemory) {
    SettingsEnv env;
    SettingsStore store;
    Settings s = default_settings();
    s.theme = "dark";
    store.save_settings(s);
    EXPECT_EQ(store.settings_get(), s);
    EXPECT_FALSE(fs::exists(env.config()));
}

}  // namespace
}  // namespace reelhold
