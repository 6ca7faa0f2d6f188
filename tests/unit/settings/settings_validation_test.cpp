/*
 * Tests the settings validators: file name templates, the fixed set of format names, and Whisper
 * model names. Template rules are checked in a fixed order, and the first rule that fails supplies
 * the reason, given as a SettingsError whose detail starts with a common prefix.
 */
#include "settings/settings_validation.hpp"

#include <gtest/gtest.h>

#include <string>

namespace reelhold {
namespace {

// The reason a template is refused with, or "" when it passes.
std::string template_verdict(const std::string& text) {
    // Strips the shared prefix so cases compare only the reason; rfind(prefix, 0) == 0 is a
    // starts-with test.
    try {
        validate_filename_template(text);
        return "";
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::SettingsError);
        const std::string prefix = "Invalid file name template: ";
        EXPECT_EQ(e.detail().rfind(prefix, 0), 0u) << e.detail();
        return e.detail().substr(prefix.size());
    }
}

// The cases follow the rule order, and each text passes every earlier rule. Length is counted in
// bytes: 247 + 8 = 255 passes, 248 + 8 fails, and 100 three-byte characters (300 bytes) fail even
// though they are only 100 characters.
TEST(FilenameTemplate, RulesInOrder) {
    const std::string length = "it must be 1-255 characters";
    const std::string control = "control characters aren't allowed";
    const std::string folders = "it can't contain folders";
    const std::string dots = "it can't contain \"..\"";
    const std::string start = "it can't start with '-', '.' or '~'";
    const std::string prefix = "it can't start with a drive or type prefix";
    const std::string ending = "it must end with .%(ext)s";
    std::string three_byte_chars;
    for (int i = 0; i < 100; ++i) three_byte_chars += "\xE2\x82\xAC";  // U+20AC

    struct Case {
        std::string text;
        std::string reason;
    } cases[] = {
        {"%(title)s.%(ext)s", ""},
        {"a.%(ext)s", ""},
        {"", length},
        {std::string(247, 'a') + ".%(ext)s", ""},  // 255 bytes
        {std::string(248, 'a') + ".%(ext)s", length},
        {three_byte_chars, length},   // 100 characters, 300 bytes
        {"a\tb/c.%(ext)s", control},  // controls are looked for before folders
        {"a\x7f.%(ext)s", control},
        {"a\xC2\x85.%(ext)s", control},  // U+0085
        {"a\xC2\xA0.%(ext)s", ""},       // U+00A0 is no control
        {"a/b.%(ext)s", folders},
        {"a\\b.%(ext)s", folders},
        {"a..b.%(ext)s", dots},
        {"%(title)s..%(ext)s", dots},
        {".%(ext)s", start},
        {"~a.%(ext)s", start},
        {"-a.%(ext)s", start},
        {"C:a.%(ext)s", prefix},
        {"ab:c.%(ext)s", prefix},
        {"a_1,c.%(ext)s", prefix},
        {"\xC3\xA9:a.%(ext)s", prefix},  // the second character, not byte, is the colon
        {"a-b:c.%(ext)s", ""},
        {"%(title)s.mp4", ending},
        {"%(title)s%(ext)s", ending},
        {"%(ext)s", ending},
    };
    // An empty expected reason means the template must pass.
    for (const auto& c : cases) EXPECT_EQ(template_verdict(c.text), c.reason) << c.text;
}

// Matching is exact: case differences, unknown names and surrounding spaces are all refused.
TEST(Formats, ExactlyTheThirteenChoices) {
    for (const char* ok : {"best", "2160p", "1440p", "1080p", "720p", "480p", "360p", "2160p-mkv",
                           "audio-mp3", "audio-m4a", "audio-wav", "audio-flac", "audio-opus"}) {
        EXPECT_TRUE(is_valid_format(ok)) << ok;
    }
    for (const char* bad : {"Best", "2160P", "audio-aac", "4320p", "", " best", "best "}) {
        EXPECT_FALSE(is_valid_format(bad)) << bad;
    }
}

// A bad model name is reported through the transcription error category, and the full message ends
// with the name exactly as given.
TEST(WhisperModel, KnownNamesOnlyAsTranscriptionError) {
    for (const char* ok : {"tiny", "base", "small", "medium", "large"}) {
        EXPECT_NO_THROW(validate_whisper_model(ok)) << ok;
    }
    for (const char* bad : {"Base", "large-v3-turbo", ""}) {
        try {
            validate_whisper_model(bad);
            ADD_FAILURE() << bad;
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(),
                      std::string("Transcription error: Unknown Whisper model: ") + bad);
        }
    }
}

}  // namespace
}  // namespace reelhold
