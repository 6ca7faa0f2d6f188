/*
 * Tests how a free base name for transcript files is picked beside a media file, and how
 * reservations keep jobs from picking the same one. A base counts as taken when any of its ".srt",
 * ".vtt" or ".txt" names exists, as a file, folder or dangling link. The lookup then tries " (2)",
 * " (3)" and so on. A TranscriptBaseReservation takes a name by the same rule and, while it lives,
 * makes lookups in its folder skip that name; destroying it frees the name.
 */
#include "transcription/transcript_names.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// Writes one byte; only the existence of the name matters.
void touch(const fs::path& path) { std::ofstream(path) << "x"; }

// A numbered base is checked the same way as the plain one. "talk (2).vtt" blocks "(2)", so with
// "talk.srt" present the answer is "talk (3)".
TEST(UniqueTranscriptBase, SkipsNamesWhoseFilesExist) {
    const struct {
        const char* what;
        std::vector<std::string> present;
        std::string base;
    } cases[] = {
        {"nothing there", {}, "talk"},
        {"the media file itself does not count", {"talk.mp4"}, "talk"},
        {"a text file", {"talk.txt"}, "talk (2)"},
        {"an SRT file and a (2) WebVTT file", {"talk.srt", "talk (2).vtt"}, "talk (3)"},
        {"all three, twice", {"talk.srt", "talk.vtt", "talk.txt", "talk (2).txt"}, "talk (3)"},
        {"a folder takes a name too", {"talk.vtt/"}, "talk (2)"},
        {"other stems do not count", {"talk2.srt", "Talk.srt"}, "talk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        for (const std::string& name : c.present) {
            // A trailing slash in the table asks for a folder of that name instead of a file.
            if (name.back() == '/') {
                fs::create_directory(dir.path() / name.substr(0, name.size() - 1));
            } else {
                touch(dir.path() / name);
            }
        }
        // Each case gets its own fresh folder, so names from earlier cases cannot leak in.
        EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), c.base);
    }
}

TEST(UniqueTranscriptBase, DanglingLinkCountsAsExisting) {
    testing::TempDir dir;
    // The link points at nothing, yet its name still counts as taken.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "talk.srt");
    EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), "talk (2)");
}

TEST(UniqueTranscriptBase, OddStems) {
    testing::TempDir dir;
    touch(dir.path() / ".srt");
    // With an empty stem the numbered form is just the space and the counter.
    EXPECT_EQ(unique_transcript_base(dir.path(), ""), " (2)");
    // "a.b" is kept as a whole stem; only "a.b.srt" and its siblings would block it, and ".srt"
    // does not.
    EXPECT_EQ(unique_transcript_base(dir.path(), "a.b"), "a.b");
}

// Two jobs on one media file both look before either has written: the second must not get the
// first one's base, and a released base is free again.
TEST(TranscriptBaseReservation, ReservedBasesAreSkippedUntilReleased) {
    testing::TempDir dir;
    // Held in an optional so the first reservation can be released mid-test with reset.
    std::optional<TranscriptBaseReservation> first(std::in_place, dir.path(), "talk");
    EXPECT_EQ(first->name(), "talk");
    EXPECT_EQ(first->base_path(), dir.path() / "talk");
    EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), "talk (2)");
    {
        TranscriptBaseReservation second(dir.path(), "talk");
        EXPECT_EQ(second.name(), "talk (2)");
        // Reservations count only in their own folder, so the same stem in "sub" is free.
        TranscriptBaseReservation other_folder(dir.path() / "sub", "talk");
        EXPECT_EQ(other_folder.name(), "talk");
    }
    // After the inner reservations end, "talk (2)" is free again while "talk" is still held by the
    // first.
    EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), "talk (2)");
    first.reset();
    EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), "talk");

    // A file written meanwhile and a reservation add up.
    touch(dir.path() / "talk.txt");
    // The file now on disk blocks "talk", so this reservation takes "talk (2)", and a lookup must
    // then skip both, giving "talk (3)".
    TranscriptBaseReservation third(dir.path(), "talk");
    EXPECT_EQ(third.name(), "talk (2)");
    EXPECT_EQ(unique_transcript_base(dir.path(), "talk"), "talk (3)");
}

}  // namespace
}  // namespace reelhold
