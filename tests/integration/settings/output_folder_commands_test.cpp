// get_output_folder, set_output_folder, pick_output_folder and check_disk_space through the
// dispatcher, with real folders under a temporary HOME.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include "app/setup.hpp"
#include "paths/allowed_roots.hpp"
#include "settings/settings_store.hpp"
#include "settings_env.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::load_previous_run;
using testing::SettingsEnv;
using testing::TestApp;
using Json = nlohmann::ordered_json;

std::vector<fs::path> roots_of(TestApp& app) {
    return app.state.try_get<AllowedRoots>()->approved_roots_snapshot();
}

void set_output_setting(TestApp& app, const std::string& folder) {
    auto store = app.state.try_get<SettingsStore>();
    Settings s = store->settings_get();
    s.output_folder = folder;
    store->settings_set(s);
}

TEST(GetOutputFolder, FallsBackToDownloadsCreatingAndApprovingIt) {
    for (const char* setting : {"", "relative/dir", "/does/not/exist", "OUTSIDE"}) {
        SCOPED_TRACE(setting);
        SettingsEnv env;
        fs::remove(env.downloads());  // not there at start-up: neither approved nor existing
        const fs::path outside = env.home.path() / "outside";
        fs::create_directories(outside);
        TestApp app;
        load_previous_run(app);
        set_output_setting(app, setting == std::string("OUTSIDE") ? outside.string() : setting);

        Answer a = app.call("get_output_folder");
        ASSERT_TRUE(a.ok) << a.value;
        EXPECT_EQ(a.value, env.downloads().string());
        EXPECT_TRUE(fs::is_directory(env.downloads()));
        EXPECT_EQ(roots_of(app), (std::vector<fs::path>{env.downloads()}));
        EXPECT_EQ(Json::parse(SettingsEnv::read(env.approved_file())),
                  Json{env.downloads().string()});
        // The setting itself is left alone.
        EXPECT_NE(app.state.try_get<SettingsStore>()->settings_get().output_folder,
                  env.downloads().string());
    }
}

TEST(GetOutputFolder, AnApprovedSettingIsAnsweredCanonicalAndNothingIsCreated) {
    SettingsEnv env;
    fs::create_directories(env.downloads() / "shows");
    fs::create_symlink(env.downloads() / "shows", env.home.path() / "shows-link");
    TestApp app;
    load_previous_run(app);
    set_output_setting(app, (env.home.path() / "shows-link").string());
    EXPECT_EQ(app.call("get_output_folder").value, (env.downloads() / "shows").string());
    EXPECT_FALSE(fs::exists(env.approved_file()));
}

TEST(GetOutputFolder, ADownloadsPathTakenByAFileIsAnIoError) {
    SettingsEnv env;
    fs::remove(env.downloads());
    SettingsEnv::write(env.downloads(), "not a folder");
    TestApp app;
    load_previous_run(app);
    Answer a = app.call("get_output_folder");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>().rfind("IO error: ", 0), 0u) << a.value;
    EXPECT_TRUE(roots_of(app).empty());
}

TEST(SetOutputFolder, OnlyApprovedFoldersAreSaved) {
    SettingsEnv env;
    const fs::path elsewhere = env.home.path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directories(env.downloads() / "music");
    fs::create_symlink(env.downloads() / "music", env.home.path() / "music-link");
    TestApp app;
    load_previous_run(app);

    Answer a = app.call("set_output_folder", {{"path", elsewhere.string()}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value.get<std::string>().rfind("IO error: That location is outside", 0), 0u);
    EXPECT_FALSE(fs::exists(env.settings_file()));
    EXPECT_EQ(roots_of(app), (std::vector<fs::path>{env.downloads()}));  // it does not approve

    a = app.call("set_output_folder", {{"path", (env.home.path() / "music-link").string()}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    const std::string target = (env.downloads() / "music").string();
    EXPECT_EQ(app.call("get_settings").value["outputFolder"], target);
    EXPECT_EQ(Json::parse(SettingsEnv::read(env.settings_file()))["outputFolder"], target);
}

TEST(PickOutputFolder, CancelNewAndAlreadyApproved) {
    SettingsEnv env;
    const fs::path chosen = env.home.path() / "chosen";
    fs::create_directories(chosen);
    TestApp app;
    load_previous_run(app);

    Answer a = app.call("pick_output_folder");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
    EXPECT_FALSE(fs::exists(env.approved_file()));

    app.picker.answer = chosen / ".";
    a = app.call("pick_output_folder");
    EXPECT_EQ(a.value, chosen.string());
    EXPECT_EQ(Json::parse(SettingsEnv::read(env.approved_file())),
              (Json{env.downloads().string(), chosen.string()}));
    EXPECT_EQ(app.call("get_settings").value["outputFolder"], env.downloads().string());

    // Choosing an approved folder again answers it and leaves the file alone.
    SettingsEnv::write(env.approved_file(), "untouched");
    app.picker.answer = env.downloads();
    EXPECT_EQ(app.call("pick_output_folder").value, env.downloads().string());
    EXPECT_EQ(SettingsEnv::read(env.approved_file()), "untouched");

    app.picker.answer = env.home.path() / "vanished";
    EXPECT_EQ(app.call("pick_output_folder").value, "Settings error: That folder doesn't exist");
}

TEST(CheckDiskSpace, FreeBytesOrAMissingPath) {
    SettingsEnv env;
    TestApp app;
    struct statvfs root {};
    ASSERT_EQ(::statvfs("/", &root), 0);
    Answer a = app.call("check_disk_space", {{"path", "/"}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_number_unsigned());
    // Free space moves while other processes write, so the answer is checked for its unit and
    // its bound rather than for one figure.
    EXPECT_EQ(a.value.get<std::uint64_t>() % root.f_frsize, 0u);
    EXPECT_LE(a.value.get<std::uint64_t>(),
              static_cast<std::uint64_t>(root.f_blocks) * root.f_frsize);

    EXPECT_EQ(app.call("check_disk_space", {{"path", "/no/such/path"}}).value,
              "Settings error: Path does not exist: /no/such/path");
    EXPECT_EQ(app.call("check_disk_space", {{"path", ""}}).value,
              "Settings error: Path does not exist: ");
    // A NUL byte ends the text the system would see: "/" must not answer for it.
    const std::string cut = std::string("/") + '\0' + "garbage";
    EXPECT_EQ(app.call("check_disk_space", {{"path", cut}}).value,
              "Settings error: Path does not exist: " + cut);
}

}  // namespace
}  // namespace reelhold
