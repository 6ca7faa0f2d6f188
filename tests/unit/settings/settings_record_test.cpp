/*
 * Tests the settings record in three stages: parse_settings reading JSON text, serialize_settings
 * and serialize_settings_indented writing it, and sanitize_loaded_settings cleaning a record at
 * start-up. The reader takes an object of known keys or a short array read by position, and throws
 * JsonParseError on a repeated key, a mismatched type, extra text or a non-record. Each start-up
 * case spoils one field of an otherwise valid record and expects only that field to fall back to
 * its default. A TempHome is set up before default_settings is called, because the default output
 * folder is built from the home path.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/app_error.hpp"
#include "core/strict_json.hpp"
#include "settings/settings.hpp"
#include "settings/settings_setup.hpp"
#include "support/test_app.hpp"

namespace reelhold {
namespace {

// Turns a parse failure into nullopt so each case compares one optional against its expected
// record; any other exception escapes and fails the test.
std::optional<Settings> read(const std::string& text) {
    try {
        return parse_settings(std::string_view(text));
    } catch (const JsonParseError&) {
        return std::nullopt;
    }
}

// Each expected record starts from the defaults and changes only the fields its text sets, so a
// key that is absent must leave its default in place.
TEST(SettingsReader, TypesKeysAndForms) {
    testing::TempHome home;
    const Settings defaults = default_settings();
    EXPECT_EQ(defaults.output_folder, (home.path() / "Downloads").string());

    Settings four_dark = defaults;
    four_dark.concurrency = 4;
    four_dark.theme = "dark";
    // An array fills fields by position: its first element sets output_folder and its second sets
    // filename_template, and fields past its end keep their defaults.
    Settings from_array = defaults;
    from_array.output_folder = "/x";
    from_array.filename_template = "t";
    Settings with_key = defaults;
    with_key.ai_api_key = "sk-secret";

    // Key matching is case-sensitive: "Theme" is skipped as unknown, yet an unknown key given
    // twice still fails. Concurrency must be an integer literal that fits 32 bits, so 2.0 and
    // 4294967296 (2^32) are refused. Eight fields make nine array elements one too many.
    struct Case {
        const char* name;
        std::string text;
        std::optional<Settings> expected;
    } cases[] = {
        {"two keys", R"({"concurrency":4,"theme":"dark"})", four_dark},
        {"unknown keys skipped", R"({"concurrency":4,"x":[1,{}],"theme":"dark","Theme":5})",
         four_dark},
        {"empty object", "{}", defaults},
        {"empty array", "[]", defaults},
        {"short array", R"(["/x","t"])", from_array},
        {"white space around", " \n\t{} \r\n", defaults},
        {"the key is read", R"({"aiApiKey":"sk-secret"})", with_key},
        {"repeated key", R"({"theme":"dark","theme":"light"})", std::nullopt},
        {"repeated unknown key", R"({"x":1,"x":2})", std::nullopt},
        {"concurrency as string", R"({"concurrency":"4"})", std::nullopt},
        {"concurrency fraction", R"({"concurrency":2.5})", std::nullopt},
        {"concurrency 2.0", R"({"concurrency":2.0})", std::nullopt},
        {"concurrency negative", R"({"concurrency":-1})", std::nullopt},
        {"concurrency too large", R"({"concurrency":4294967296})", std::nullopt},
        {"concurrency null", R"({"concurrency":null})", std::nullopt},
        {"text as number", R"({"language":1})", std::nullopt},
        {"text null", R"({"theme":null})", std::nullopt},
        {"nine elements", R"(["a","b","c",1,"d","e","f","g","h"])", std::nullopt},
        {"array element of wrong type", R"(["a",1])", std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBF{}", std::nullopt},
        {"trailing text", "{} x", std::nullopt},
        {"two documents", "{}{}", std::nullopt},
        {"not a record", "42", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    // A nullopt expectation means the text must throw JsonParseError; any other outcome fails.
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.expected) << c.name;

    // The largest concurrency the type holds is read; whether it is valid is decided later.
    EXPECT_EQ(read(R"({"concurrency":4294967295})")->concurrency, 4294967295u);
}

// Three kinds of failure are covered: a value that is no record, a key of the wrong type, and an
// array with too many elements. Each one's description must name the C++ record type.
TEST(SettingsReader, ErrorsNameTheRecord) {
    for (const char* text : {"42", R"({"concurrency":"4"})", R"([1,2,3,4,5,6,7,8,9])"}) {
        try {
            parse_settings(std::string_view(text));
            ADD_FAILURE() << text;
        } catch (const JsonParseError& e) {
            EXPECT_NE(e.error().description.find("struct Settings"), std::string::npos)
                << e.error().description;
        }
    }
}

TEST(SettingsWriter, CompactAndIndentedForms) {
    Settings s;
    s.output_folder = "/home/\xC3\xA9l\xC3\xA8ve/Downloads";
    s.filename_template = "q\"b\\s\b\t\n\f\r\x01\x1f\x7f";
    s.default_format = "best";
    s.concurrency = 10;
    s.language = "zh-CN";
    s.theme = "dark";
    s.whisper_model = "base";
    EXPECT_EQ(serialize_settings(s),
              "{\"outputFolder\":\"/home/\xC3\xA9l\xC3\xA8ve/Downloads\","
              "\"filenameTemplate\":\"q\\\"b\\\\s\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\","
              "\"defaultFormat\":\"best\",\"concurrency\":10,\"language\":\"zh-CN\","
              "\"theme\":\"dark\",\"whisperModel\":\"base\",\"aiApiKey\":\"\"}");

    // The indented form puts each key on its own line after two spaces, separates key and value
    // with ": ", and ends without a newline; this also fixes the default values.
    testing::TempHome home;
    const std::string folder = (home.path() / "Downloads").string();
    EXPECT_EQ(serialize_settings_indented(default_settings()),
              "{\n"
              "  \"outputFolder\": \"" +
                  folder +
                  "\",\n"
                  "  \"filenameTemplate\": \"%(title)s.%(ext)s\",\n"
                  "  \"defaultFormat\": \"best\",\n"
                  "  \"concurrency\": 2,\n"
                  "  \"language\": \"en\",\n"
                  "  \"theme\": \"system\",\n"
                  "  \"whisperModel\": \"base\",\n"
                  "  \"aiApiKey\": \"\"\n"
                  "}");
    // What is written reads back as the same record.
    EXPECT_EQ(parse_settings(std::string_view(serialize_settings_indented(s))), s);
}

// A byte that is not valid UTF-8 cannot be written, and the writer reports it as an Internal
// AppError rather than a JSON error.
TEST(SettingsWriter, UnwritableRecordIsAnInternalError) {
    Settings s = default_settings();
    s.language = "\xFF";
    try {
        serialize_settings_indented(s);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(e.kind(), ErrorKind::Internal);
    }
}

TEST(SettingsAtStart, EachInvalidValueTakesItsDefault) {
    testing::TempHome home;
    const Settings defaults = default_settings();
    Settings good = defaults;
    // A folder that does not exist and has spaces around it is still valid; the path is not
    // checked or trimmed here.
    good.output_folder = "  /not/there  ";
    good.filename_template = "%(id)s.%(ext)s";
    good.default_format = "720p";
    good.concurrency = 10;
    good.language = "zh-TW";
    good.theme = "light";
    good.whisper_model = "small";
    EXPECT_EQ(sanitize_loaded_settings(good), good);  // kept as written, untrimmed

    // spoil breaks one field of the loaded copy and restore names the one field expected to come
    // back from the defaults; every other field of good must survive.
    struct Case {
        const char* name;
        void (*spoil)(Settings&);
        void (*restore)(Settings&, const Settings&);
    } cases[] = {
        {"blank folder", [](Settings& s) { s.output_folder = " \t\xE3\x80\x80"; },
         [](Settings& s, const Settings& d) { s.output_folder = d.output_folder; }},
        {"fixed extension", [](Settings& s) { s.filename_template = "%(title)s.mp4"; },
         [](Settings& s, const Settings& d) { s.filename_template = d.filename_template; }},
        {"format", [](Settings& s) { s.default_format = "4320p"; },
         [](Settings& s, const Settings& d) { s.default_format = d.default_format; }},
        {"concurrency 0", [](Settings& s) { s.concurrency = 0; },
         [](Settings& s, const Settings& d) { s.concurrency = d.concurrency; }},
        {"concurrency 11", [](Settings& s) { s.concurrency = 11; },
         [](Settings& s, const Settings& d) { s.concurrency = d.concurrency; }},
        {"language", [](Settings& s) { s.language = "fr"; },
         [](Settings& s, const Settings& d) { s.language = d.language; }},
        {"theme", [](Settings& s) { s.theme = "Dark"; },
         [](Settings& s, const Settings& d) { s.theme = d.theme; }},
        {"model", [](Settings& s) { s.whisper_model = "huge"; },
         [](Settings& s, const Settings& d) { s.whisper_model = d.whisper_model; }},
        {"api key", [](Settings& s) { s.ai_api_key = "sk-secret"; },
         [](Settings& s, const Settings&) { s.ai_api_key.clear(); }},
    };
    // Each case starts again from good, so a spoiled field never carries over into the next case.
    for (const auto& c : cases) {
        Settings loaded = good;
        c.spoil(loaded);
        Settings expected = good;
        c.restore(expected, defaults);
        EXPECT_EQ(sanitize_loaded_settings(loaded), expected) << c.name;
    }
}

}  // namespace
}  // namespace reelhold
