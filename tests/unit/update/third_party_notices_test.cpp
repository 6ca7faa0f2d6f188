/*
 * Tests third_party_notices, which answers with the notices file from Dirs::resources(). It falls
 * back to the compiled-in text when there is no resources folder or the file is missing,
 * unreadable, a folder, blank (Unicode white space included) or not valid UTF-8. ResourcesIn is a
 * Dirs that can supply only a resources folder. The NoticesText tests check that the compiled text
 * equals the repository's file byte for byte, and that its version headings match what
 * scripts/setup pins and what ffmpeg and dpkg report on the machine running the test.
 */
#include "update/third_party_notices.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "platform/dirs.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

using testing::TempDir;

// Every directory query except resources() throws DirsError, so the resources folder is the only
// place third_party_notices can be given.
class ResourcesIn : public Dirs {
  public:
    explicit ResourcesIn(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path home() const override { throw DirsError("no home"); }
    std::filesystem::path app_data() const override { throw DirsError("no data"); }
    std::filesystem::path app_config() const override { throw DirsError("no config"); }
    std::filesystem::path app_cache() const override { throw DirsError("no cache"); }
    std::filesystem::path resources() const override {
        // An empty path stands for "no resources folder" and makes resources() throw, which the
        // NoResourcesFolderGivesTheCompiledCopy test relies on.
        if (folder_.empty()) throw DirsError("no resources");
        return folder_;
    }

  private:
    std::filesystem::path folder_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read; binary mode writes bytes such as "\r\n" unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
}

struct NoticesCase {
    const char* name;
    // nullopt: no file; "<folder>": a folder of that name in its place.
    std::optional<std::string> file;
    // True when the expected answer is the compiled-in text; false when it is the file's bytes
    // exactly as written.
    bool fallback;
};

// Lets gtest show the case name in failures instead of dumping the struct's bytes.
void PrintTo(const NoticesCase& c, std::ostream* os) { *os << c.name; }

class NoticesSource : public ::testing::TestWithParam<NoticesCase> {};

TEST_P(NoticesSource, AnswersTheUsableFileElseTheCompiledCopy) {
    const NoticesCase& c = GetParam();
    TempDir dir;
    auto path = dir.path() / std::string(kNoticesFileName);
    // The "<folder>" value is a marker, not content: a directory is created where the file would
    // be.
    if (c.file == "<folder>") {
        std::filesystem::create_directory(path);
    } else if (c.file) {
        write_file(path, *c.file);
    }
    // Every case with fallback false has a file set, so *c.file is safe here. Surrounding white
    // space is kept, so " x \n" must come back unchanged.
    std::string expected = c.fallback ? std::string(notices_fallback_text()) : *c.file;
    EXPECT_EQ(third_party_notices(ResourcesIn(dir.path())), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticesSource,
    ::testing::Values(NoticesCase{"Missing", std::nullopt, true},
                      NoticesCase{"Empty", std::string(), true},
                      NoticesCase{"WhiteSpaceOnly", std::string(" \n\t\r\n  "), true},
                      NoticesCase{"UnicodeWhiteSpaceOnly", std::string("\u00a0\u2003\n"), true},
                      NoticesCase{"InvalidUtf8", std::string("# Notices \xff\xfe\n"), true},
                      NoticesCase{"Folder", std::string("<folder>"), true},
                      NoticesCase{"TextWithSpaces", std::string(" x \n"), false},
                      NoticesCase{"Markdown", std::string("# Other\n\nnotes\n"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoticesSource, NoResourcesFolderGivesTheCompiledCopy) {
    EXPECT_EQ(third_party_notices(ResourcesIn({})), notices_fallback_text());
}

TEST(NoticesSource, UnreadableFileGivesTheCompiledCopy) {
    TempDir dir;
    auto path = dir.path() / std::string(kNoticesFileName);
    write_file(path, "readable only by the owner's permission\n");
    // Removing every permission bit makes the file unreadable to its owner.
    std::filesystem::permissions(path, std::filesystem::perms::none);
    std::ifstream probe(path);
    // A process that can still open the file (for example one running as root) cannot produce this
    // case, so the test is skipped rather than passed.
    if (probe) GTEST_SKIP() << "running with privileges that read any file";
    EXPECT_EQ(third_party_notices(ResourcesIn(dir.path())), notices_fallback_text());
}

// The compiled-in copy is the repository's notices file, byte for byte.
TEST(NoticesText, CompiledCopyIsTheInstalledFile) {
    EXPECT_TRUE(notices_fallback_text().starts_with("# Third-party notices\n"));
    std::ifstream in(
        std::filesystem::path(REELHOLD_SOURCE_DIR) / "src/update" / std::string(kNoticesFileName),
        std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A path that cannot be opened reads as an empty string; stopping here gives a clear failure
    // instead of a mismatch with empty text.
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(notices_fallback_text(), file);
}

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// "NAME=\"${REELHOLD_X:-1.2.3}\"" or "NAME=\"1.2.3\"" in scripts/setup.
std::string pinned_version(const std::string& setup, const std::string& variable) {
    std::smatch m;
    // The leading "\n" requires the assignment to start a line other than the first. For variable
    // X and the line X="${REELHOLD_X:-1.2.3}", group 1 is 1.2.3. Only digits and dots are
    // captured, and no match returns an empty string, which callers assert against.
    std::regex line("\\n" + variable + "=\"(?:\\$\\{[A-Z_]+:-)?([0-9.]+)\\}?\"");
    if (!std::regex_search(setup, m, line)) return {};
    return m[1];
}

std::string command_output(const std::string& command) {
    // pclose is the deleter so the child is waited for; if popen fails the pipe is null and the
    // output is empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 256> buffer{};
    while (pipe && std::fgets(buffer.data(), buffer.size(), pipe.get())) out += buffer.data();
    return out;
}

// Each program's heading names the version scripts/setup puts beside the executable: the pinned
// versions for yt-dlp, whisper.cpp and deno, Debian 12's ffmpeg series for ffmpeg.
TEST(NoticesText, VersionsAreTheOnesSetupPins) {
    std::string setup = read_text(std::filesystem::path(REELHOLD_SOURCE_DIR) / "scripts/setup");
    std::string notices(notices_fallback_text());
    struct Pin {
        const char* heading;
        const char* variable;
    };
    for (const Pin& pin :
         {Pin{"yt-dlp", "YTDLP_VERSION"}, Pin{"whisper.cpp", "WHISPER_CPP_VERSION"},
          Pin{"Deno", "DENO_VERSION"}}) {
        std::string version = pinned_version(setup, pin.variable);
        ASSERT_FALSE(version.empty()) << pin.variable;
        std::smatch m;
        std::regex heading("\\n## " + std::string(pin.heading) + " ([0-9.]+)");
        ASSERT_TRUE(std::regex_search(notices, m, heading)) << pin.heading;
        EXPECT_EQ(m[1], version) << pin.heading;
    }
    // Tags and archives named in each section carry the section's version.
    std::regex section("\\n## ([^\\n]+?) ([0-9.]+)[^\\n]*\\n([\\s\\S]*?)(?=\\n---|$)");
    for (auto it = std::sregex_iterator(notices.begin(), notices.end(), section);
         it != std::sregex_iterator(); ++it) {
        std::string version = (*it)[2];
        std::string body = (*it)[3];
        // Matches either "tag `v1.2.3`" (group 1) or "/v1.2.3.tar.gz" (group 2); the "v" is
        // optional only in the tag form.
        std::regex tag("tag `v?([0-9.]+)`|/v([0-9.]+)\\.tar\\.gz");
        for (auto t = std::sregex_iterator(body.begin(), body.end(), tag);
             t != std::sregex_iterator(); ++t) {
            std::string named = (*t)[1].matched ? (*t)[1] : (*t)[2];
            EXPECT_EQ(named, version) << (*it)[1];
        }
    }

    // The npm packages the programs come from.
    struct Package {
        const char* name;
        const char* variable;
    };
    for (const Package& package : {Package{"nodejs-whisper", "NODEJS_WHISPER_VERSION"},
                                   Package{"@deno/linux-x64-glibc", "DENO_VERSION"}}) {
        std::smatch named;
        // The version must end in a digit, so a sentence's closing period after it is not
        // captured.
        std::regex mention("`" + std::string(package.name) + "` ([0-9.]+[0-9])");
        ASSERT_TRUE(std::regex_search(notices, named, mention)) << package.name;
        // The Deno npm package is checked against the same DENO_VERSION pin as the Deno section.
        EXPECT_EQ(named[1], pinned_version(setup, package.variable)) << package.name;
    }

    std::smatch m;
    // The heading carries only major.minor. Requiring "ffmpeg version 5.1." in the output accepts
    // any patch release of that series but not 5.10.
    ASSERT_TRUE(std::regex_search(notices, m, std::regex("\\n## FFmpeg ([0-9]+\\.[0-9]+) ")));
    std::string installed = command_output("ffmpeg -version");
    EXPECT_NE(installed.find("ffmpeg version " + m[1].str() + "."), std::string::npos) << installed;
    // Every mention of the Debian package's version (package, source package, archive) is the
    // version installed.
    std::string package_version = command_output("dpkg-query -W -f='${Version}' ffmpeg");
    // Matches the epoch-7 Debian version form; the last character must be a letter or digit so
    // trailing punctuation is left out.
    std::regex debian("7:[0-9.]+-[0-9a-z.+~]*[0-9a-z]");
    int mentions = 0;
    for (auto it = std::sregex_iterator(notices.begin(), notices.end(), debian);
         it != std::sregex_iterator(); ++it, ++mentions) {
        EXPECT_EQ(it->str(), package_version);
    }
    // Keeps the loop above from passing without checking anything when the regex finds no version
    // at all.
    EXPECT_GE(mentions, 3);
}

}  // namespace
}  // namespace reelhold
