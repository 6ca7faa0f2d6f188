// The setup step on a temporary HOME: what it loads from approved-folders.json and
// settings.json, and what it does with files it cannot use.
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "download/download_queue.hpp"
#include "paths/allowed_roots.hpp"
#include "paths/output_folder.hpp"
#include "settings/settings_store.hpp"
#include "settings_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::load_previous_run;
using testing::SettingsEnv;
using testing::TestApp;
using Json = nlohmann::ordered_json;

// Full setup on a HOME holding only the empty Downloads folder: the approved roots are just
// Downloads, both stores already name their JSON files though neither exists, settings equal the
// defaults and the queue's limit is 2.
TEST(Setup, FirstStart) {
    SettingsEnv env;
    TestApp app;
    setup_app(app.app());

    auto roots = app.state.try_get<AllowedRoots>();
    EXPECT_EQ(roots->approved_roots_snapshot(), (std::vector<fs::path>{env.downloads()}));
    EXPECT_EQ(roots->file(), env.approved_file());
    auto store = app.state.try_get<SettingsStore>();
    EXPECT_EQ(store->settings_get(), default_settings());
    EXPECT_EQ(store->path(), env.settings_file());
    EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 2u);
    // Setup writes neither JSON file.
    EXPECT_FALSE(fs::exists(env.approved_file()));
    EXPECT_FALSE(fs::exists(env.settings_file()));
}

TEST(Setup, ApprovedFoldersFromAMixedList) {
    SettingsEnv env;
    const fs::path base = env.home.path() / "media";
    fs::create_directories(base / "one");
    fs::create_directories(base / "two");
    fs::create_directories(base / "deleted");
    fs::create_directories(base / "three");
    fs::create_symlink(base / "one", base / "link-to-one");
    SettingsEnv::write(base / "plain-file", "x");
    // The list mixes a repeat of "two", Downloads with a trailing slash, a symlink to "one", a
    // folder removed below before loading, a plain file, a path through "..", and an entry cut
    // short by an embedded NUL.
    const Json list = {
        (base / "two").string(),
        (base / "one").string(),
        env.downloads().string() + "/",
        (base / "two").string(),
        (base / "link-to-one").string(),
        (base / "deleted").string(),
        (base / "plain-file").string(),
        (base / "one" / ".." / "two").string(),
        (base / "three").string() + std::string(1, '\0') + "junk",  // names no folder
    };
    SettingsEnv::write(env.approved_file(), list.dump(2));
    // Removed only after the list is written, so the file names a folder that is gone when setup
    // reads it.
    fs::remove(base / "deleted");

    TestApp app;
    // Only Downloads, "two" and "one" survive, in that order: Downloads stays first, the other two
    // keep their order of first appearance in the file, and every other entry adds nothing.
    load_previous_run(app);
    EXPECT_EQ(app.state.try_get<AllowedRoots>()->approved_roots_snapshot(),
              (std::vector<fs::path>{env.downloads(), base / "two", base / "one"}));
}

TEST(Setup, UnusableListsApproveNothingAndAreKeptAside) {
    SettingsEnv env;
    const fs::path other = env.home.path() / "other";
    fs::create_directories(other);
    // A well-formed one-entry list; each case below is this list with a single fault that makes
    // the whole file unusable, so "other" is never approved.
    const std::string listed = "[\"" + other.string() + "\"]";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"a number among the strings", "[\"" + other.string() + "\", 1]"},
        {"byte-order mark", "\xEF\xBB\xBF" + listed},
        {"text after the array", listed + " ]"},
        {"not UTF-8", "[\"" + other.string() + "\xFF\"]"},
        {"an object", "{\"a\":\"" + other.string() + "\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's .unreadable copy and rewritten list, so each case starts from
        // only its own file.
        fs::remove_all(env.data());
        SettingsEnv::write(env.approved_file(), c.text);
        TestApp app;
        load_previous_run(app);
        auto roots = app.state.try_get<AllowedRoots>();
        EXPECT_EQ(roots->approved_roots_snapshot(), (std::vector<fs::path>{env.downloads()}));
        EXPECT_EQ(roots->file(), env.approved_file());

        // The next approval stores the list anew, and the old file survives beside it.
        const fs::path chosen = env.home.path() / "chosen";
        fs::create_directories(chosen);
        // The test picker answers "chosen"; pick_output_folder returns that path, and the new list
        // below shows it was approved and the list rewritten.
        app.picker.answer = chosen;
        EXPECT_EQ(app.call("pick_output_folder").value, chosen.string());
        // The refused text is kept byte for byte under the .unreadable suffix, and the new list
        // holds Downloads then the chosen folder only.
        EXPECT_EQ(SettingsEnv::read(env.approved_file().string() + ".unreadable"), c.text);
        EXPECT_EQ(Json::parse(SettingsEnv::read(env.approved_file())),
                  (Json{env.downloads().string(), chosen.string()}));
    }
}

// Each field is judged on its own: the concurrency of 11, the language "fr" and the API key fall
// back to their defaults, the unknown key is ignored, and the output folder stays although it is
// not approved.
TEST(Setup, SettingsFileIsSanitisedFieldByField) {
    SettingsEnv env;
    const std::string file_text = R"({
  "outputFolder": "/not/approved/anywhere",
  "filenameTemplate": "%(title)s.mp4",
  "defaultFormat": "720p",
  "concurrency": 11,
  "language": "fr",
  "theme": "dark",
  "whisperModel": "tiny",
  "aiApiKey": "sk-should-vanish",
  "somethingElse": true
})";
    SettingsEnv::write(env.settings_file(), file_text);
    TestApp app;
    load_previous_run(app);

    Settings expected = default_settings();
    expected.output_folder = "/not/approved/anywhere";  // kept as written
    expected.default_format = "720p";
    expected.theme = "dark";
    expected.whisper_model = "tiny";
    EXPECT_EQ(app.state.try_get<SettingsStore>()->settings_get(), expected);
    // The queue limit comes from the sanitised concurrency, so 11 leaves it at 2.
    EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 2u);
    EXPECT_EQ(SettingsEnv::read(env.settings_file()), file_text);  // not rewritten
    EXPECT_EQ(app.call("get_settings").value["aiApiKey"], "");
}

// Any one of these faults discards the whole file, so even its valid "concurrency": 5 and "theme":
// "light" are not taken and every field keeps its default.
TEST(Setup, UnreadableSettingsGiveTheDefaults) {
    SettingsEnv env;
    const std::string good = R"({"concurrency": 5, "theme": "light"})";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + good},
        {"repeated key", R"({"concurrency": 5, "theme": "light", "theme": "dark"})"},
        {"concurrency as a string", R"({"concurrency": "5", "theme": "light"})"},
        {"truncated", good.substr(0, 20)},
        {"not UTF-8", "{\"theme\": \"light\", \"language\": \"\xFF\"}"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsEnv::write(env.settings_file(), c.text);
        TestApp app;
        load_previous_run(app);
        EXPECT_EQ(app.state.try_get<SettingsStore>()->settings_get(), default_settings());
        EXPECT_EQ(app.state.try_get<SettingsStore>()->path(), env.settings_file());
        EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 2u);
    }
    // The same content without the fault is taken.
    SettingsEnv::write(env.settings_file(), good);
    TestApp app;
    load_previous_run(app);
    // A limit of 5 here, against 2 in every case above, shows the defaults came from each fault
    // and not from the values themselves.
    EXPECT_EQ(app.state.try_get<DownloadQueue>()->max_concurrency(), 5u);
    EXPECT_EQ(app.state.try_get<SettingsStore>()->settings_get().theme, "light");
}

// Folders that cannot be resolved (no home folder known).
class NoFolders : public Dirs {
  public:
    fs::path home() const override { throw DirsError("no home folder is known"); }
    fs::path app_data() const override { throw DirsError("no home folder is known"); }
    fs::path app_config() const override { throw DirsError("no home folder is known"); }
    fs::path app_cache() const override { throw DirsError("no home folder is known"); }
    // Only resources() resolves; the four lookups above throw DirsError with the same text.
    fs::path resources() const override { return "/"; }
};

TEST(Setup, AConfigurationFolderThatCannotBeResolvedStopsTheApplication) {
    SettingsEnv env;
    TestApp app;
    NoFolders dirs;
    // The handle reuses the test app's state and services but swaps in NoFolders, so setup gets
    // its folders from the throwing lookups.
    AppHandle handle{app.runtime, app.state, app.shell, dirs, app.picker, app.opener, app.secrets};
    try {
        setup_app(handle);
        ADD_FAILURE() << "setup went on";
    } catch (const SetupError& e) {
        // setup_failure_message puts the fixed start-up failure prefix before the DirsError text.
        EXPECT_EQ(setup_failure_message(e.what()),
                  "Failed to setup app: error encountered during setup hook: no home folder is "
                  "known");
    }
    // The data folder was skipped quietly before that: no list file, the start-up roots.
    auto roots = app.state.try_get<AllowedRoots>();
    // No list file was recorded, and the approved roots still hold only the temporary HOME's
    // Downloads folder even though every home lookup here throws.
    EXPECT_FALSE(roots->file().has_value());
    EXPECT_EQ(roots->approved_roots_snapshot(), (std::vector<fs::path>{env.downloads()}));
}

}  // namespace
}  // namespace reelhold
