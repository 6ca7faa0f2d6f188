/*
 * Tests how a yt-dlp command line is built and how bundled programs are found next to the
 * executable. ytdlp_base_args_for gives the fixed leading options, plus a JS-runtime pair when a
 * deno file lies beside the given executable. ytdlp_download_args appends the format chosen from a
 * preset name, the output template, ffmpeg's location and the address after "--".
 * locate_sidecar_for is tested on folder layouts built in a TempDir.
 */
#include "download/ytdlp_args.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/app_error.hpp"
#include "process/executable_path.hpp"
#include "process/sidecar.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Args = std::vector<std::string>;

// Creates missing parent folders and writes a one-line script, so the path is a regular file.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
}

// The seven options that lead every command, whether deno is present or not.
const Args kBase = {"--ignore-config", "--no-plugin-dirs",       "--no-exec",       "--no-update",
                    "--no-batch-file", "--no-remote-components", "--no-js-runtimes"};

// The "1080p" preset becomes a height-capped selector plus a sort order. Templates keep their "%"
// signs unchanged. Adding deno beside the executable inserts only "--js-runtimes" and its path
// after kBase.
TEST(YtdlpArgs, WholeCommandLineOf1080pWithAndWithoutDeno) {
    TempDir dir;
    const fs::path app = dir.path() / "app";
    touch(dir.path() / "reelhold");
    const DownloadJob job{"https://example.test/watch?v=1", "1080p",
                          "/home/u/Down%%loads/%(title)s.%(ext)s", "/home/u/Down%loads"};
    const fs::path ffmpeg = "/opt/reelhold/ffmpeg";
    const Args tail = {"--newline",
                       "-f",
                       "bv*[height<=1080]+ba/b[height<=1080]/b[height<=?1080]",
                       "-o",
                       "/home/u/Down%%loads/%(title)s.%(ext)s",
                       "--no-overwrites",
                       "--ffmpeg-location",
                       "/opt/reelhold/ffmpeg",
                       "-S",
                       "lang,res:1080,fps,vcodec:h264,acodec:aac",
                       "--merge-output-format",
                       "mp4/mkv",
                       "--",
                       "https://example.test/watch?v=1"};

    Args without = kBase;
    without.insert(without.end(), tail.begin(), tail.end());
    EXPECT_EQ(ytdlp_download_args(job, ytdlp_base_args_for(dir.path() / "reelhold"), ffmpeg),
              without);

    touch(dir.path() / "deno");
    Args with = kBase;
    with.push_back("--js-runtimes");
    with.push_back("deno:" + (dir.path() / "deno").string());
    with.insert(with.end(), tail.begin(), tail.end());
    EXPECT_EQ(ytdlp_download_args(job, ytdlp_base_args_for(dir.path() / "reelhold"), ffmpeg), with);
}

// The address is last, right after the single "--", so yt-dlp reads it as an address and not as an
// option. Empty base options are allowed here.
TEST(YtdlpArgs, AddressThatLooksLikeAnOptionStaysAfterTheSeparator) {
    const DownloadJob job{"--exec=touch /tmp/x", "audio-wav", "/d/%(title)s.%(ext)s", "/d"};
    Args args = ytdlp_download_args(job, {}, "/f/ffmpeg");
    ASSERT_GE(args.size(), 2u);
    EXPECT_EQ(args[args.size() - 2], "--");
    EXPECT_EQ(args.back(), "--exec=touch /tmp/x");
    EXPECT_EQ(std::count(args.begin(), args.end(), "--"), 1);
}

// A format name that is not a known preset throws instead of building a command.
TEST(YtdlpArgs, RefusedFormatFailsWithTheSelectorsError) {
    const DownloadJob job{"https://example.test/", "best; rm", "/d/%(title)s", "/d"};
    try {
        ytdlp_download_args(job, kBase, "/f/ffmpeg");
        FAIL() << "accepted";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Internal error: Invalid format");
    }
}

// Each case lays out a folder, then looks up "ffmpeg" for an executable inside it.
struct LocateCase {
    std::string name;
    std::function<void(const fs::path& root)> layout;
    std::string exe;    // relative to the root
    std::string found;  // relative to the root; empty when the look-up must fail
};

// A regular file or a symlink to one is found. A folder, a dangling symlink or nothing at all
// fails with the Sidecar message. Only a folder named exactly "deps" moves the look-up one level
// up.
TEST(LocateSidecar, FindsRegularFilesBesideTheExecutable) {
    const std::string missing =
        "Sidecar error: The bundled ffmpeg engine is missing. Please reinstall Reelhold.";
    const std::vector<LocateCase> cases = {
        {"file beside", [](const fs::path& r) { touch(r / "bin/ffmpeg"); }, "bin/app",
         "bin/ffmpeg"},
        {"missing", [](const fs::path& r) { fs::create_directories(r / "bin"); }, "bin/app", ""},
        {"a folder named ffmpeg",
         [](const fs::path& r) { fs::create_directories(r / "bin/ffmpeg"); }, "bin/app", ""},
        {"symlink to a file",
         [](const fs::path& r) {
             touch(r / "real/ffmpeg");
             fs::create_directories(r / "bin");
             fs::create_symlink(r / "real/ffmpeg", r / "bin/ffmpeg");
         },
         "bin/app", "bin/ffmpeg"},
        {"dangling symlink",
         [](const fs::path& r) {
             fs::create_directories(r / "bin");
             fs::create_symlink(r / "nowhere", r / "bin/ffmpeg");
         },
         "bin/app", ""},
        {"deps looks one folder higher",
         [](const fs::path& r) {
             touch(r / "bin/ffmpeg");
             touch(r / "bin/deps/ffmpeg");
         },
         "bin/deps/app", "bin/ffmpeg"},
        {"deps-like name does not count",
         [](const fs::path& r) {
             touch(r / "bin/ffmpeg");
             touch(r / "bin/deps2/ffmpeg");
         },
         "bin/deps2/app", "bin/deps2/ffmpeg"},
        {"Deps in capitals does not count", [](const fs::path& r) { touch(r / "bin/ffmpeg"); },
         "bin/Deps/app", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.layout(dir.path());
        const fs::path exe = dir.path() / c.exe;
        if (c.found.empty()) {
            try {
                locate_sidecar_for(exe, "ffmpeg");
                ADD_FAILURE() << "found";
            } catch (const AppError& e) {
                EXPECT_EQ(e.kind(), ErrorKind::Sidecar);
                EXPECT_EQ(e.message(), missing);
            }
        } else {
            EXPECT_EQ(locate_sidecar_for(exe, "ffmpeg"), dir.path() / c.found);
        }
    }
}

// A bare file name has no parent folder and gets its own message.
TEST(LocateSidecar, ExecutableWithoutParentFolder) {
    try {
        locate_sidecar_for("reelhold", "ffmpeg");
        FAIL() << "found";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), "Sidecar error: The app executable has no parent folder");
    }
}

// Runs against the real build: nine base options are kBase's seven plus "--js-runtimes" and the
// deno path, found in the sidecar folder beside ffmpeg.
TEST(LocateSidecar, FindsTheBundledProgramsOfThisBuild) {
    const fs::path folder = sidecar_folder_for(executable_path());
    EXPECT_EQ(locate_sidecar("ffmpeg"), folder / "ffmpeg");
    const Args base = ytdlp_base_args();
    ASSERT_EQ(base.size(), 9u);
    EXPECT_EQ(base[8], "deno:" + (folder / "deno").string());
}

}  // namespace
}  // namespace reelhold
