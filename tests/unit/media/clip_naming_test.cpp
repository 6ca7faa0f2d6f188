// The rules a clip request follows before ffmpeg runs: which times pass, the times ffmpeg is
// given, the generated name, and the argument list itself.
#include "media/clip_naming.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "media/clip_extraction.hpp"
#include "media/media_name.hpp"
#include "paths/output_reservation.hpp"
#include "support/temp_dir.hpp"

namespace reelhold {
namespace {

namespace fs = std::filesystem;

// Times that check_clip_times must refuse: the cases below give NaN in either slot, and infinity
// as an end, a negative start, or both.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The full message of the AppError that check_clip_times throws, prefix included; generated_name
// returns e.message(), so a refused case keeps this text in its name column.
const std::string kRefused = "Internal error: End time must be after start time";
// 1e300 as the double holds it, every digit.
const std::string k1e300 =
    "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375"
    "0804478640437044438328838781769425232353604305756447921847867069828483872009265758037378302"
    "3379478809005936895323497079994508111903896764088007465274278014249457925878882005684283811"
    "5669472196386865459400540160";

// The name a clip of `file` gets in an empty folder, or the error its times are refused with.
std::string generated_name(const std::string& file, double start, double end) {
    // Times are checked before any folder is made, so a refused pair never reaches media_name_of
    // or the reservation and comes back as its message alone.
    try {
        check_clip_times(start, end);
    } catch (const AppError& e) {
        return e.message();
    }
    // A fresh, empty folder for each call leaves the plain name free, so no expected name carries
    // a " (2)" counter; the reservation is let go when `held` goes, after its file name has been
    // copied out.
    testing::TempDir folder;
    // The name is built as stem + clip_name_suffix + "." + extension: "Talk.mp4" with 12.5 and
    // 75.25 gives "Talk" + "_clip_12-75" + ".mp4", with each time rounded to whole seconds.
    MediaName name = media_name_of(folder.path() / file);
    OutputReservation held = reserve_unique_output_path(
        name.folder, name.stem, clip_name_suffix(start, end), name.extension);
    return held.path().filename().string();
}

// Each case pins the generated name, or the refusal, and for accepted times the three-decimal text
// from clip_time_text; the name rounds half to even (0.5 gives 0, 1.5 gives 2, 2.5 gives 2) while
// the ffmpeg times keep the milliseconds, as 12.500 and 75.250 show.
TEST(ClipNaming, TimesNamesAndFfmpegTimes) {
    struct Case {
        std::string file;
        double start, end;
        // A refused case holds kRefused here and leaves start_text and end_text empty, which the
        // loop reads as "skip the time texts".
        std::string name;  // or the refusal
        std::string start_text, end_text;
    } cases[] = {
        {"Talk.mp4", 12.5, 75.25, "Talk_clip_12-75.mp4", "12.500", "75.250"},
        {"Talk.mp4", 12, 20, "Talk_clip_12-20.mp4", "12.000", "20.000"},
        {"Talk.mp4", 0.5, 2.5, "Talk_clip_0-2.mp4", "0.500", "2.500"},
        {"Talk.mp4", 1.5, 3.5, "Talk_clip_2-4.mp4", "1.500", "3.500"},
        {"a.b.mp4", 12, 75, "a.b_clip_12-75.mp4", "12.000", "75.000"},
        {"Talk.MP4", 12, 75, "Talk_clip_12-75.MP4", "12.000", "75.000"},
        // Just below and just above a half, and times whose decimal looks like a half but whose
        // double is not: rounding follows the value held, not the text it came from.
        {"Talk.mp4", 0.49999999999999989, 2.5000000000000004, "Talk_clip_0-3.mp4", "0.500",
         "2.500"},
        {"Talk.mp4", 0.0005, 75.2495, "Talk_clip_0-75.mp4", "0.001", "75.249"},
        {"Talk.mp4", -0.0, 1, "Talk_clip_0-1.mp4", "0.000", "1.000"},
        {"Talk.mp4", 0, 1e300, "Talk_clip_0-" + k1e300 + ".mp4", "0.000", k1e300 + ".000"},
        {"Talk.mp4", 5, 5, kRefused, "", ""},
        {"Talk.mp4", 6, 5, kRefused, "", ""},
        {"Talk.mp4", -1, 5, kRefused, "", ""},
        {"Talk.mp4", -0.001, 5, kRefused, "", ""},
        {"Talk.mp4", kNaN, 5, kRefused, "", ""},
        {"Talk.mp4", 0, kNaN, kRefused, "", ""},
        {"Talk.mp4", 0, kInf, kRefused, "", ""},
        {"Talk.mp4", -kInf, 5, kRefused, "", ""},
        {"Talk.mp4", kInf, kInf, kRefused, "", ""},
    };
    for (const auto& c : cases) {
        const std::string label =
            c.file + " " + std::to_string(c.start) + "-" + std::to_string(c.end);
        EXPECT_EQ(generated_name(c.file, c.start, c.end), c.name) << label;
        // Refused cases stop here, so clip_time_text is never called with NaN or infinite times,
        // whose text this test does not fix.
        if (c.start_text.empty()) continue;
        EXPECT_EQ(clip_time_text(c.start), c.start_text) << label;
        EXPECT_EQ(clip_time_text(c.end), c.end_text) << label;
    }
}

// Rounding is half to even, carried out on the double value. 1e15 + 0.5 is held exactly and rounds
// down to the even 1000000000000000; 4503599627370495.5 (2^52 − 0.5) rounds up to the even
// 4503599627370496; 9007199254740993.0 cannot be held and is already 9007199254740992 before the
// call.
TEST(ClipNaming, WholeSecondsRoundHalfToEven) {
    struct Case {
        double seconds;
        std::string text;
    } cases[] = {
        {0, "0"},
        {0.5, "0"},
        {1.5, "2"},
        {2.5, "2"},
        {3.5, "4"},
        {2.4999, "2"},
        {2.5001, "3"},
        {74.5, "74"},
        {75.5, "76"},
        {1e15 + 0.5, "1000000000000000"},
        {4503599627370495.5, "4503599627370496"},
        {9007199254740993.0, "9007199254740992"},
        {1e300, k1e300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(whole_seconds_text(c.seconds), c.text) << c.seconds;
    }
    // The largest double is about 1.8e308, so its whole-second text has 309 digits and no
    // exponent; clip_time_text adds a point and three decimals, giving 313.
    const double largest = std::numeric_limits<double>::max();
    EXPECT_EQ(whole_seconds_text(largest).size(), 309u);
    EXPECT_EQ(clip_time_text(largest).size(), 313u);
}

// -ss and -to come before -i, so ffmpeg applies them to the input. "-protocol_whitelist file" and
// the "file:" prefix make both paths plain local files, and "-c copy" with the optional "?" maps
// copies the video, audio and subtitle streams that exist. "-n" makes ffmpeg refuse to overwrite
// the output.
TEST(ClipNaming, FfmpegArgumentsInOrder) {
    const fs::path input = "/home/u/Downloads/My Talk.mp4";
    const fs::path output = "/home/u/Downloads/My Talk_clip_12-75.mp4";
    EXPECT_EQ(clip_ffmpeg_args(input, 12.5, 75.25, false, output),
              (std::vector<std::string>{"-hide_banner",
                                        "-nostdin",
                                        "-protocol_whitelist",
                                        "file",
                                        "-ss",
                                        "12.500",
                                        "-to",
                                        "75.250",
                                        "-i",
                                        "file:/home/u/Downloads/My Talk.mp4",
                                        "-map",
                                        "0:v?",
                                        "-map",
                                        "0:a?",
                                        "-map",
                                        "0:s?",
                                        "-c",
                                        "copy",
                                        "-n",
                                        "file:/home/u/Downloads/My Talk_clip_12-75.mp4"}));
    // Passing true for replacing changes only "-n" to "-y"; the list keeps its 20 entries and its
    // order.
    auto replacing = clip_ffmpeg_args(input, 0, 1, true, output);
    ASSERT_EQ(replacing.size(), 20u);
    EXPECT_EQ(replacing[18], "-y");

    // A name that is not valid UTF-8 reaches ffmpeg as its bytes: the file the gate let through.
    const fs::path odd = std::string("/d/caf\xE9 -i x.mp4");
    // Index 9 is the input after "-i". The space and the "-i" inside the name stay within that one
    // argument, and the raw byte passes through unchanged.
    EXPECT_EQ(clip_ffmpeg_args(odd, 0, 1, false, output)[9],
              std::string("file:/d/caf\xE9 -i x.mp4"));
}

// The extension keeps its case and loses its dot, inner dots stay in the stem, and a leading-dot
// name is all stem. The folder keeps its raw bytes, while an invalid byte in the stem is replaced
// by the bytes given in the case.
TEST(MediaName, PartsOfTheFileName) {
    struct Case {
        fs::path file;
        std::string folder, stem, extension;
    } cases[] = {
        {"/d/Talk.mp4", "/d", "Talk", "mp4"},
        {"/d/a.b.MKV", "/d", "a.b", "MKV"},
        {"/d/x/.hidden.mp4", "/d/x", ".hidden", "mp4"},
        {std::string("/d\xFF/caf\xE9.mp4"), "/d\xFF", "caf\xEF\xBF\xBD", "mp4"},
    };
    for (const auto& c : cases) {
        MediaName name = media_name_of(c.file);
        EXPECT_EQ(name.folder.native(), c.folder) << c.file;  // the real folder, bytes kept
        EXPECT_EQ(name.stem, c.stem) << c.file;
        EXPECT_EQ(name.extension, c.extension) << c.file;
    }
}

// The JSON keys come out in this order, and duration is the value stored in the struct (62.75 =
// 75.25 − 12.5), not one worked out by the serializer.
TEST(ClipResult, KeysInOrder) {
    ClipResult result{"/d/Talk_clip_12-75.mp4", 12.5, 75.25, 62.75};
    EXPECT_EQ(clip_result_to_json(result).dump(),
              R"({"outputPath":"/d/Talk_clip_12-75.mp4","startTime":12.5,"endTime":75.25,)"
              R"("duration":62.75})");
}

}  // namespace
}  // namespace reelhold
