/*
 * Tests the path gate that user-given paths pass through. check_local_path refuses text that is
 * not a plain local path, and is_inside_root compares whole path components. The validate_*
 * functions resolve dots and links and then require the result to lie inside an approved root,
 * answering with the resolved path or an AppError whose exact message the cases spell out. outcome
 * turns either result into one string so a case table can hold both. The PathGate fixture builds
 * links that lead into and out of the approved folder. Also covers variable references that yt-dlp
 * would expand, allowed media extensions, and the free-name search for outputs.
 */
#include "paths/path_gate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "paths/output_reservation.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// Compared in full, the non-ASCII bytes included, so any change to the message's wording breaks
// these tests.
const std::string kOutside =
    "IO error: That location is outside your download folders. Choose a folder with \"Save "
    "to\xE2\x80\xA6\" in Reelhold first.";

void touch(const fs::path& p) { std::ofstream(p) << "x"; }

// A path text with a NUL byte and more after it: it names no path at all.
std::string with_nul(const std::string& text) { return text + std::string(1, '\0') + "junk"; }

// The message a check fails with, or "ok:" and the path it answers.
template <class Check>
std::string outcome(Check check) {
    // Checks that return nothing hand back an empty path, so their success reads as exactly "ok:".
    try {
        return "ok:" + check().string();
    } catch (const AppError& e) {
        return e.message();
    }
}

// A tree with one approved folder and things around it:
//   root/video/a.mp4, root/video/sub/, root/video/out -> root/secret/b.mp4,
//   root/video/in -> root/video/a.mp4, root/video/dir-link -> root/secret,
//   root/videos/c.mp4 (a sibling whose name starts like the approved folder), root/secret/b.mp4
class PathGate : public ::testing::Test {
  protected:
    // Only video() is a root, so anything reached only through base() or secret must be refused.
    void SetUp() override {
        fs::create_directories(video() / "sub");
        fs::create_directories(base() / "videos");
        fs::create_directories(base() / "secret");
        touch(video() / "a.mp4");
        touch(base() / "videos" / "c.mp4");
        touch(base() / "secret" / "b.mp4");
        fs::create_symlink(base() / "secret" / "b.mp4", video() / "out");
        fs::create_symlink(video() / "a.mp4", video() / "in");
        fs::create_symlink(base() / "secret", video() / "dir-link");
        roots = {video()};
    }
    fs::path base() const { return tmp.path(); }
    fs::path video() const { return tmp.path() / "video"; }
    std::string v(const std::string& rest) const { return video().string() + rest; }

    testing::TempDir tmp;
    RootList roots;
};

TEST(CheckLocalPath, Table) {
    struct Case {
        std::string text;
        bool local;
    } cases[] = {
        {"/tmp/a.mp4", true},
        {"C:/a.mp4", true},
        {"relative/a.mp4", true},
        {"", false},
        {"-a", false},
        {"file:///tmp/a.mp4", false},
        {"/x/http://y", false},
        {"ab:c", false},
        {"ab,c", false},
        {std::string("/a\0b", 4), false},
    };
    for (const auto& c : cases) {
        std::string got = outcome([&] {
            check_local_path(c.text);
            return fs::path();
        });
        EXPECT_EQ(got, c.local ? "ok:" : "IO error: Not a local file path") << c.text;
    }
}

// "/a/bc" is not inside "/a/b" although the text starts the same. A trailing slash on the root
// changes nothing, "/" contains every path, and an empty root list contains nothing.
TEST(Containment, ByComponent) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    } cases[] = {
        {"/a/b", "/a/b", true}, {"/a/b/c/d", "/a/b", true}, {"/a/bc", "/a/b", false},
        {"/a", "/a/b", false},  {"/x/y", "/", true},        {"/a/b/c", "/a/b/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_inside_root(c.path, c.root), c.inside) << c.path << " in " << c.root;
    }
    EXPECT_TRUE(is_inside_roots("/q/r", {"/a", "/q"}));
    EXPECT_FALSE(is_inside_roots("/q/r", {}));
}

// Links are followed before containment is checked, so "in" answers with a.mp4 while "out" and
// "dir-link/b.mp4" are refused. "C:/a.mp4" passes the local-path check but fails the absolute
// check. Texts with a NUL fail as non-local even when the part before the NUL exists.
TEST_F(PathGate, ExistingFile) {
    const std::string a = video() / "a.mp4";
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {v("/a.mp4"), "ok:" + a},
        {v("/sub/../a.mp4"), "ok:" + a},
        {v("/./a.mp4"), "ok:" + a},
        {v("/in"), "ok:" + a},  // a link inside that points inside: its target
        {v("/out"), kOutside},  // a link inside that points outside
        {v("/dir-link/b.mp4"), kOutside},
        {(base() / "videos" / "c.mp4").string(), kOutside},  // /x/videos beside root /x/video
        {(base() / "secret" / "b.mp4").string(), kOutside},
        {v("/missing.mp4"), "IO error: File not found: " + v("/missing.mp4")},
        {v("/sub"), "IO error: Not a regular file"},
        {"file://" + v("/a.mp4"), "IO error: Not a local file path"},
        {"ab:c", "IO error: Not a local file path"},
        {"C:/a.mp4", "IO error: Path must be absolute"},
        {"video/a.mp4", "IO error: Path must be absolute"},
        {with_nul(v("/a.mp4")), "IO error: Not a local file path"},
        {with_nul(v("/sub")) + ".mp4", "IO error: Not a local file path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return validate_existing_file_in_roots(c.text, roots); }),
                  c.expected)
            << c.text;
    }
}

// The answer is the resolved folder without a trailing slash. A relative folder gets a Settings
// error rather than an IO error, and empty text fails the local-path check first.
TEST_F(PathGate, Folder) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {v(""), "ok:" + video().string()},
        {v("/"), "ok:" + video().string()},
        {v("/sub/"), "ok:" + (video() / "sub").string()},
        {v("/sub/.."), "ok:" + video().string()},
        {v("/dir-link"), kOutside},
        {(base() / "videos").string(), kOutside},
        {v("/a.mp4"), "IO error: That folder doesn't exist"},
        {v("/nope"), "IO error: That folder doesn't exist"},
        {"", "IO error: Not a local file path"},
        {"Downloads", "Settings error: Output path must be absolute"},
        {with_nul(v("")), "IO error: Not a local file path"},
        {with_nul(v("/sub")), "IO error: Not a local file path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return validate_folder_in_roots(c.text, roots); }), c.expected)
            << c.text;
    }
}

// Unlike existing files, an output path with ".." is refused as not absolute, while "." is
// dropped. With overwrite, an existing file is accepted, but a folder or a dangling link at that
// name is not. The name must not start with "-" or ".", its extension must be allowed, and its
// parent folder must exist inside the roots.
TEST_F(PathGate, NewOutputFile) {
    fs::create_directory(video() / "taken-dir.mp4");
    fs::create_symlink(video() / "nowhere", video() / "dangling.mp4");
    struct Case {
        std::string text;
        bool overwrite;
        std::string expected;
    } cases[] = {
        {v("/new.mp4"), false, "ok:" + v("/new.mp4")},
        {v("/sub/./new.MP4"), false, "ok:" + v("/sub/new.MP4")},
        {v("/a.mp4"), false, "IO error: a.mp4 already exists"},
        {v("/a.mp4"), true, "ok:" + v("/a.mp4")},
        {v("/taken-dir.mp4"), true, "IO error: Can't replace that item"},
        {v("/dangling.mp4"), true, "IO error: Can't replace that item"},
        {v("/sub/../new.mp4"), false, "IO error: Output path must be absolute"},
        {"rel/new.mp4", false, "IO error: Output path must be absolute"},
        {"/", false, "IO error: Output path needs a file name"},
        {v("/-x.mp4"), false, "IO error: Invalid output file name"},
        {v("/.x.mp4"), false, "IO error: Invalid output file name"},
        {v("/x.exe"), false, "IO error: Unsupported output file type"},
        {v("/nope/x.mp4"), false, "IO error: That folder doesn't exist"},
        {v("/dir-link/x.mp4"), false, kOutside},
        {"ab:c.mp4", false, "IO error: Not a local file path"},
        {with_nul(v("/new.mp4")), false, "IO error: Not a local file path"},
        {with_nul(v("/sub")) + "/new.mp4", false, "IO error: Not a local file path"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { return validate_new_output_file(c.text, roots, c.overwrite); }),
                  c.expected)
            << c.text;
    }
}

// What is reported is the first "$" followed by a letter or underscore and then word characters,
// or a "${" running to its closing brace or to the end of the text. A "$" followed by a digit,
// "-", "$", "." or nothing is accepted.
TEST(VariableReference, NamesTheReferenceYtDlpWouldExpand) {
    struct Case {
        std::string folder;
        const char* reference;  // nullptr: accepted
    } cases[] = {
        {"/d/$HOME", "$HOME"},
        {"/d/$HOME2_x/sub", "$HOME2_x"},
        {"/d/a${PATH}b", "${PATH}"},
        {"/d/${}", "${}"},
        {"/d/a${b/c", "${b/c"},  // no closing brace: the rest of the text
        {"/d/x$_y", "$_y"},
        {"/d/$a$b", "$a"},    // the first one found
        {"/d/$1$x-y", "$x"},  // "$1" is left alone, "$x" is not
        {"/d/100% sure $1 $", nullptr},
        {"/d/$", nullptr},
        {"/d/a$-b/$$/$.", nullptr},
        {"/d/plain", nullptr},
    };
    for (const auto& c : cases) {
        std::string got = outcome([&] {
            check_no_variable_reference(c.folder);
            return fs::path();
        });
        // The message quotes the reference and then gives the whole folder path.
        const std::string expected =
            c.reference ? "IO error: yt-dlp can't save into a folder whose path contains \"" +
                              std::string(c.reference) + "\": " + c.folder
                        : "ok:";
        EXPECT_EQ(got, expected) << c.folder;
    }
}

// Only the last extension counts, in any case ("b.mp4.exe" is exe). Under std::filesystem, ".mp4"
// is a hidden name with no extension, "..mp4" has ".mp4", and ".." has none.
TEST(MediaExtension, Table) {
    struct Case {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/a/clip.MP4", true}, {"clip.mp4", true},
        {"/a/..mp4", true},    {"/a/b.WebM", true},
        {"/a/b.md", true},     {"/a/.mp4", false},
        {"/a/clip.", false},   {"/a/archive.tar.gz", false},
        {"/a/noext", false},   {"/", false},
        {"/a/..", false},      {"/a/b.mp4.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_allowed_media_extension(c.path), c.allowed) << c.path;
}

// The plain name comes first, then " (2)", " (3)" and so on. A link pointing nowhere still takes
// its name, and the suffix goes before the extension. Only names are returned; no file is made.
TEST(UniqueOutputPath, CountsPastTakenNamesAndDanglingLinks) {
    testing::TempDir dir;
    const fs::path d = dir.path();
    EXPECT_EQ(unique_output_path(d, "a", "", "mp4"), d / "a.mp4");
    touch(d / "a.mp4");
    EXPECT_EQ(unique_output_path(d, "a", "", "mp4"), d / "a (2).mp4");
    fs::create_symlink(d / "gone", d / "a (2).mp4");
    EXPECT_EQ(unique_output_path(d, "a", "", "mp4"), d / "a (3).mp4");
    EXPECT_EQ(unique_output_path(d, "a", "_subtitled", "mp4"), d / "a_subtitled.mp4");
    EXPECT_FALSE(fs::exists(d / "a (3).mp4"));  // nothing is created
}

}  // namespace
}  // namespace reelhold
