// The page's exported files: saved into the user's downloads folder under the name the page
// suggests, numbered instead of replacing a file, never outside the folder or hidden, with the
// page left where it was.
#include <fstream>
#include <set>
#include <sstream>

#include "shell_harness.hpp"

namespace reelhold::testing {
namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Saves `text` the way the page exports notes: a Blob, an object URL, a detached link with a
// download name, a click, and the URL revoked at once.
std::string export_js(const std::string& name, const std::string& text) {
    return "const blob = new Blob([" + nlohmann::json(text).dump() +
           "], {type: 'text/markdown'});"
           "const url = URL.createObjectURL(blob);"
           "const link = document.createElement('a');"
           "link.href = url; link.download = " +
           nlohmann::json(name).dump() + "; link.click(); URL.revokeObjectURL(url); return null;";
}

// Runs `script` in the page and waits for exactly one new file in `folder` holding `text`;
// answers its name, or nothing.
std::optional<std::string> save_one(ShellHarness& app, const std::string& script,
                                    const std::filesystem::path& folder, const std::string& text) {
    const std::set<std::string> before = names_in(folder);
    app.run_js(script);
    std::optional<std::string> added;
    spin_until(
        [&] {
            std::set<std::string> now = names_in(folder);
            if (now.size() != before.size() + 1) return false;
            for (const std::string& name : now) {
                if (!before.count(name) && read_file(folder / name) == text) added = name;
            }
            return added.has_value();
        },
        std::chrono::seconds(20));
    return added;
}

// The folder GLib takes from the user's settings, read afresh for this test's HOME.
void use_download_setting(const TempHome& home, const std::optional<std::string>& value) {
    std::filesystem::create_directories(home.path() / ".config");
    std::ofstream settings(home.path() / ".config/user-dirs.dirs");
    if (value) settings << "XDG_DOWNLOAD_DIR=\"" << *value << "\"\n";
    settings.close();
    g_reload_user_special_dirs_cache();
}

TEST(PageDownloads, ExportsLandInTheUsersDownloadsFolderNumberedWhenTaken) {
    ShellHarness app;
    use_download_setting(app.home, "$HOME/Saved files");
    const std::filesystem::path folder = app.home.path() / "Saved files";  // made by the save
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    const std::string page = webkit_web_view_get_uri(app.window->view());

    struct Case {
        std::string name;
        std::string text;
        std::string saved_as;  // empty: any plain name will do
    };
    std::string long_title;
    for (int i = 0; i < 100; ++i) long_title += "字";
    const std::vector<Case> cases{
        {"Notes.md", "# Notes\n\n## 简要概述\nfirst\n", "Notes.md"},
        {"Notes.md", "# Notes\n\nsecond\n", "Notes (1).md"},
        {"Notes.md", "", "Notes (2).md"},
        {"笔记 - 第 1 集.md", "# 笔记\n", "笔记 - 第 1 集.md"},
        {"../Escape.md", "up\n", ""},
        {"a/b.md", "nested\n", ""},
        {".md", "untitled\n", ""},
        {"...Hidden.md", "dots\n", ""},
        {long_title + ".md", "long\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> saved = save_one(app, export_js(c.name, c.text), folder, c.text);
        ASSERT_TRUE(saved.has_value());
        if (!c.saved_as.empty()) {
            EXPECT_EQ(*saved, c.saved_as);
        }
        EXPECT_NE(saved->front(), '.') << *saved;
        EXPECT_EQ(saved->find('/'), std::string::npos) << *saved;
    }
    EXPECT_EQ(read_file(folder / "Notes.md"), cases[0].text);
    EXPECT_EQ(names_in(app.home.path()).count("Escape.md"), 0u);

    // The page's own data is saved, never shown in place of the page, also when the page goes
    // to it instead of downloading it.
    const std::string html = "<p>not a page</p>";
    EXPECT_TRUE(save_one(app,
                         "location.href = URL.createObjectURL(new Blob([" +
                             nlohmann::json(html).dump() + "], {type: 'text/html'})); return null;",
                         folder, html)
                    .has_value());
    EXPECT_EQ(webkit_web_view_get_uri(app.window->view()), page);
    EXPECT_EQ(app.run_js("return typeof window.__REELHOLD__.invoke;"), "\"function\"");
}

TEST(PageDownloads, WithoutADownloadSettingExportsGoToDownloadsInTheHomeFolder) {
    ShellHarness app;
    use_download_setting(app.home, std::nullopt);
    if (g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        // GLib's reload keeps a folder it read before when the setting is gone; ctest runs each
        // test in a process of its own.
        GTEST_SKIP() << "a download folder read earlier in this process is still in use";
    }
    const std::filesystem::path folder = app.home.path() / "Downloads";
    std::filesystem::create_directory(folder);
    std::ofstream(folder / "Notes.md") << "the user's own file";
    app.start();
    ASSERT_TRUE(app.wait_for_page());

    EXPECT_EQ(save_one(app, export_js("Notes.md", "# Notes\n"), folder, "# Notes\n"),
              "Notes (1).md");
    EXPECT_EQ(read_file(folder / "Notes.md"), "the user's own file");
}

}  // namespace
}  // namespace reelhold::testing
