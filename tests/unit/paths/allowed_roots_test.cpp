/*
 * Tests how folders are approved into an AllowedRoots list and how that list is saved in the
 * approved-folders JSON file. approve_folder resolves the text it is given to the real folder,
 * through links and trailing slashes, and adds it only once; the whole file is rewritten only when
 * the list grows, and no ".tmp" file is left beside it. add_listed_folders loads saved entries,
 * skipping any that name no folder and any duplicates, in first-seen order. parse_approved_folders
 * accepts only a JSON array of strings. The Tree fixture supplies folder A, a folder B with quotes
 * in its name, and a link to A.
 */
#include "paths/allowed_roots.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "core/app_error.hpp"
#include "paths/approved_folders_file.hpp"
#include "paths/path_gate.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary, so the file text is compared byte for byte, line breaks included.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// B's quotes exercise JSON escaping. The list sits under a "data" folder that does not exist yet,
// so the first save must create it.
struct Tree {
    Tree() {
        fs::create_directories(a());
        fs::create_directories(b());
        fs::create_symlink(a(), link_to_a());
    }
    fs::path a() const { return tmp.path() / "A"; }
    fs::path b() const { return tmp.path() / "B \"quoted\""; }
    fs::path link_to_a() const { return tmp.path() / "link"; }
    fs::path list() const { return tmp.path() / "data" / "approved-folders.json"; }
    testing::TempDir tmp;
};

TEST(ApproveFolder, WritesTheWholeListOnceAndReadsBack) {
    Tree t;
    AllowedRoots roots;
    roots.set_file(t.list());

    // approve_folder returns the resolved folder, and that is the entry stored.
    EXPECT_EQ(approve_folder(roots, t.a().string()), t.a());
    // The data folder is created; a first folder gives exactly three lines.
    EXPECT_EQ(slurp(t.list()), "[\n  \"" + t.a().string() + "\"\n]");

    // The same folder again, directly or through a link: one entry, the file is not rewritten.
    std::ofstream(t.list(), std::ios::trunc) << "marker";
    // A trailing slash and a link both resolve to A, which is already listed, so nothing is
    // written; the "marker" text still being there proves the file was not touched.
    EXPECT_EQ(approve_folder(roots, t.link_to_a().string() + "/"), t.a());
    EXPECT_EQ(approve_folder(roots, t.a().string()), t.a());
    EXPECT_EQ(slurp(t.list()), "marker");
    EXPECT_EQ(roots.approved_roots_snapshot(), (RootList{t.a()}));

    // In the file, B's quotes are written as \"; the parse below gets the raw name back.
    EXPECT_EQ(approve_folder(roots, t.b().string()), t.b());
    const std::string text = slurp(t.list());
    EXPECT_EQ(text, "[\n  \"" + t.a().string() + "\",\n  \"" + t.tmp.path().string() +
                        "/B \\\"quoted\\\"\"\n]");
    EXPECT_EQ(parse_approved_folders(text),
              (std::vector<std::string>{t.a().string(), t.b().string()}));
    EXPECT_FALSE(fs::exists(t.list().string() + ".tmp"));
}

// A plain file, a missing path and an empty text all get the same message, and the list stays
// empty.
TEST(ApproveFolder, RefusesWhatIsNotAFolder) {
    Tree t;
    std::ofstream(t.tmp.path() / "file") << "x";
    AllowedRoots roots;
    for (std::string text :
         {(t.tmp.path() / "file").string(), (t.tmp.path() / "nope").string(), std::string()}) {
        try {
            approve_folder(roots, text);
            ADD_FAILURE() << text;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), "Settings error: That folder doesn't exist");
        }
    }
    EXPECT_TRUE(roots.approved_roots_snapshot().empty());
}

TEST(ApproveFolder, APathWithANulByteNamesNoFolder) {
    Tree t;
    AllowedRoots roots;
    try {
        // Everything after the NUL is part of the text; cut at the NUL, the text would name A, yet
        // it is refused.
        approve_folder(roots, t.a().string() + std::string(1, '\0') + "junk");
        ADD_FAILURE() << "approved";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Settings error: That folder doesn't exist");
    }
    EXPECT_TRUE(roots.approved_roots_snapshot().empty());
}

// With no set_file, the approval lives only in memory and no data folder is created.
TEST(ApproveFolder, WithoutAFileTheApprovalLivesInMemory) {
    Tree t;
    AllowedRoots roots;
    approve_folder(roots, t.a().string());
    EXPECT_EQ(roots.approved_roots_snapshot(), (RootList{t.a()}));
    EXPECT_FALSE(fs::exists(t.tmp.path() / "data"));
}

// The root given to the constructor is saved along with B. The folder whose name is not UTF-8 is
// approved in memory but left out of the file, and the other entries are still written.
TEST(ApproveFolder, AFolderNameThatIsNotUtf8NeverCostsTheStoredEntries) {
    Tree t;
    const fs::path odd = t.tmp.path() / "bad\xFFname";
    fs::create_directory(odd);
    AllowedRoots roots({t.a()});
    roots.set_file(t.list());
    approve_folder(roots, t.b().string());
    approve_folder(roots, odd.string());
    EXPECT_EQ(roots.approved_roots_snapshot(), (RootList{t.a(), t.b(), odd}));
    EXPECT_EQ(parse_approved_folders(slurp(t.list())),
              (std::vector<std::string>{t.a().string(), t.b().string()}));
}

// With keep_aside, a list the reader refuses (a leading BOM) is moved to the first free
// ".unreadable" name, here ".2" because the plain one is taken. This happens before the first save
// only, so the second approval moves nothing.
TEST(ApproveFolder, AnUnreadableListIsKeptAsideBeforeItIsReplaced) {
    Tree t;
    fs::create_directories(t.list().parent_path());
    const std::string old = "\xEF\xBB\xBF[\"/somewhere/precious\"]";
    std::ofstream(t.list()) << old;
    std::ofstream(t.list().string() + ".unreadable") << "an older one";

    AllowedRoots roots;
    roots.set_file(t.list(), /*keep_aside=*/true);
    approve_folder(roots, t.a().string());
    approve_folder(roots, t.b().string());

    EXPECT_EQ(slurp(t.list().string() + ".unreadable"), "an older one");
    EXPECT_EQ(slurp(t.list().string() + ".unreadable.2"), old);
    EXPECT_FALSE(fs::exists(t.list().string() + ".unreadable.3"));  // moved aside once only
    EXPECT_EQ(parse_approved_folders(slurp(t.list())),
              (std::vector<std::string>{t.a().string(), t.b().string()}));
}

// Entries with a NUL, a plain file, a missing path and an empty text are skipped. "B/" and B are
// the same folder, and the link is stored as A. The order is first appearance: B, then A.
TEST(ListedFolders, EntriesThatNameNoFolderAreSkipped) {
    Tree t;
    std::ofstream(t.tmp.path() / "file") << "x";
    AllowedRoots roots;
    roots.add_listed_folders({
        t.a().string() + std::string(1, '\0') + "junk",  // would be cut short to A
        (t.tmp.path() / "file").string(),
        (t.tmp.path() / "nope").string(),
        "",
        t.b().string() + "/",
        t.link_to_a().string(),
        t.b().string(),
    });
    EXPECT_EQ(roots.approved_roots_snapshot(), (RootList{t.b(), t.a()}));
}

// 7919 shares no factor with 20000, so (i * 7919) % 20000 gives each number from 0 to 19999
// exactly once, in an unsorted order.
TEST(ListedFolders, AVeryLongListKeepsItsOrderAndDropsDuplicates) {
    testing::TempDir tmp;
    constexpr int kFolders = 20000;
    RootList expected;
    std::vector<std::string> entries;
    for (int i = 0; i < kFolders; ++i) {
        // Names in an order other than the sorted one, so a sorted result would show.
        const fs::path folder = tmp.path() / std::to_string((i * 7919) % kFolders);
        fs::create_directory(folder);
        expected.push_back(folder);
        entries.push_back(folder.string());
    }
    // Every third folder, from the last one down, is listed again as "folder/.", which resolves to
    // a folder already listed.
    for (int i = kFolders - 1; i >= 0; i -= 3) entries.push_back(expected[i].string() + "/.");
    // expected[5] is already a root, so it stays first, and its listed entry is dropped as a
    // duplicate.
    AllowedRoots roots({expected[5]});
    roots.add_listed_folders(entries);

    RootList got = roots.approved_roots_snapshot();
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.front(), expected[5]);
    expected.erase(expected.begin() + 5);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.begin() + 1));

    // A later approval of a listed folder, by another spelling, adds nothing.
    EXPECT_EQ(approve_folder(roots, expected[100].string() + "//"), expected[100]);
    // "//" resolves to a listed folder, so the count does not change.
    EXPECT_EQ(roots.approved_roots_snapshot().size(), got.size());
}

// Whitespace between tokens is allowed. Any non-string element, a BOM, trailing text, an object, a
// bare string or an empty text gives nullopt.
TEST(ApprovedFoldersFile, Reader) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::string>> entries;
    } cases[] = {
        {"[]", std::vector<std::string>{}},
        {" [ \"/a\" ,\n\t\"/b\" ] \r\n", std::vector<std::string>{"/a", "/b"}},
        {"[\"/a\", 1]", std::nullopt},
        {"\xEF\xBB\xBF[\"/a\"]", std::nullopt},
        {"[\"/a\"] x", std::nullopt},
        {"{\"a\":\"/a\"}", std::nullopt},
        {"\"/a\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_approved_folders(c.text), c.entries) << c.text;
}

}  // namespace
}  // namespace reelhold
