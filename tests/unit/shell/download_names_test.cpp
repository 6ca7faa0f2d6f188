// The names the page's downloads are saved under: plain names that stay in the folder, numbered
// when taken.
#include "shell/download_names.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

// Slashes, NUL and control bytes each become '_', and leading dots are dropped. When nothing, or
// only an extension, is left, "download" is put in front, so ".md" and "..md" both become
// "download.md". Colons and non-ASCII text are kept.
TEST(DownloadNames, SanitisedNamesArePlainNamesInsideTheFolder) {
    struct Case {
        std::string suggested;
        std::string expected;
    };
    // The NUL case builds its string with an explicit length of 6, because a plain literal would
    // end at the NUL.
    for (const Case& c : std::vector<Case>{
             {"Notes.md", "Notes.md"},
             {"笔记: 第 1 集 - Intro.md", "笔记: 第 1 集 - Intro.md"},
             {"archive.tar.gz", "archive.tar.gz"},
             {"...and then.md", "and then.md"},
             {".hidden", "download.hidden"},
             {".md", "download.md"},
             {"..md", "download.md"},
             {"../x.md", "_x.md"},
             {"a/b.md", "a_b.md"},
             {"/etc/passwd", "_etc_passwd"},
             {"/", "_"},
             {"", "download"},
             {".", "download"},
             {"..", "download"},
             {"....", "download"},
             {std::string("a\0b.md", 6), "a_b.md"},
             {"line\nbreak\t\x7f.md", "line_break__.md"},
         }) {
        EXPECT_EQ(sanitize_download_name(c.suggested), c.expected) << c.suggested;
    }
}

// " (n)" goes before the last dot only, so "archive.tar.gz" keeps just ".gz" after the number. A
// name with no dot gets the number at its end, and n = 0 leaves the name unchanged.
TEST(DownloadNames, NumbersGoBeforeTheLastDot) {
    struct Case {
        std::string name;
        unsigned long n;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {"Notes.md", 0, "Notes.md"},
             {"Notes.md", 1, "Notes (1).md"},
             {"Notes.md", 12, "Notes (12).md"},
             {"archive.tar.gz", 1, "archive.tar (1).gz"},
             {"README", 1, "README (1)"},
         }) {
        EXPECT_EQ(numbered_download_name(c.name, c.n), c.expected) << c.name << " " << c.n;
    }
}

// Titles of a hundred CJK characters are common and take 300 bytes: the name must still fit
// the file system, keep its extension and stay valid UTF-8, also once numbered.
TEST(DownloadNames, LongNamesAreShortenedOnCharacterBoundaries) {
    // 100 characters of three bytes each make 300 bytes, above kMaxDownloadNameBytes.
    std::string title;
    for (int i = 0; i < 100; ++i) title += "字";
    struct Case {
        std::string name;
        unsigned long n;
        std::string ending;
    };
    // The expected endings show the extension kept whole and the title cut before it. A leading
    // "a" moves every character boundary by one byte, and an "extension" that is itself too long
    // is cut like the rest of the name.
    for (const Case& c : std::vector<Case>{
             {title + ".md", 0, "字.md"},
             {title + ".md", 1, "字 (1).md"},
             {"a" + title + ".md", 7, "字 (7).md"},  // one byte off the boundary
             {title, 0, "字"},
             {title, 3, "字 (3)"},
             {"x." + title, 2, "字 (2)"},  // too long to be an extension
         }) {
        // n == 0 tests sanitising alone; otherwise the sanitised name is numbered, and it must
        // still fit.
        const std::string name = c.n == 0
                                     ? sanitize_download_name(c.name)
                                     : numbered_download_name(sanitize_download_name(c.name), c.n);
        EXPECT_LE(name.size(), kMaxDownloadNameBytes) << c.name;
        // Every character here is at most three bytes, so a cut on a character boundary wastes
        // fewer than three bytes, and the name must end within three bytes of the limit.
        EXPECT_GE(name.size(), kMaxDownloadNameBytes - 3) << c.name;
        EXPECT_TRUE(g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
            << name;
        EXPECT_TRUE(name.ends_with(c.ending)) << name;
        // The start of the name is kept, so shortening takes bytes from its end, before the number
        // and extension.
        EXPECT_EQ(name.substr(0, 3), c.name.substr(0, 3)) << name;
    }
}

// Any existing entry takes its name, whether a file, a directory or a dangling symlink. The lowest
// free number is used, filling a gap at 1, and names are compared case-sensitively. A taken "Notes
// (1).md" does not block the plain name.
TEST(DownloadNames, FreePathSkipsEveryTakenName) {
    struct Case {
        std::vector<std::string> taken;
        std::string name;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {{}, "Notes.md", "Notes.md"},
             {{"Notes.md"}, "Notes.md", "Notes (1).md"},
             {{"Notes.md", "Notes (1).md"}, "Notes.md", "Notes (2).md"},
             {{"Notes.md", "Notes (2).md"}, "Notes.md", "Notes (1).md"},
             {{"Notes (1).md"}, "Notes.md", "Notes.md"},
             {{"notes.md"}, "Notes.md", "Notes.md"},
             {{"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
             {{"README"}, "README", "README (1)"},
             {{"dir:Notes.md"}, "Notes.md", "Notes (1).md"},
             {{"link:Notes.md", "Notes (1).md"}, "Notes.md", "Notes (2).md"},
         }) {
        // Each case gets a fresh empty folder, so taken names never carry over between cases.
        testing::TempDir folder;
        for (const std::string& t : c.taken) {
            // The "dir:" and "link:" prefixes choose what kind of entry to create; the prefix is
            // cut off to get the name.
            if (t.starts_with("dir:")) {
                std::filesystem::create_directory(folder.path() / t.substr(4));
            } else if (t.starts_with("link:")) {
                // Dangling: saving through it would write somewhere else.
                std::filesystem::create_symlink(folder.path() / "gone",
                                                folder.path() / t.substr(5));
            } else {
                std::ofstream(folder.path() / t) << "taken";
            }
        }
        EXPECT_EQ(free_download_path(folder.path(), c.name), folder.path() / c.expected)
            << c.name << " with " << c.taken.size() << " taken";
    }
}

}  // namespace
}  // namespace reelhold
