// The text a model wrote, read as AI notes: fences, white space, both key spellings, and the
// reader's failures with their positions.
#include "ai_notes/reply_parsing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/app_error.hpp"

namespace reelhold {
namespace {

// The smallest reply that reads: only `tldr` is given, and the "missing field" case below shows it
// is the one required key, so every other field must come out at its default.
const char* const kTldrOnly = R"({"tldr": "A short point."})";

// The record `kTldrOnly` must read as: a default-built AISummary with only `tldr` set, so
// comparing against it also checks that absent fields keep their defaults.
AISummary tldr_only() {
    AISummary s;
    s.tldr = "A short point.";
    return s;
}

// The message a failing text is answered with, or "" when it reads.
std::string failure_of(const std::string& text) {
    // A reply that reads gives "", so an unexpected success shows up as a mismatch with the
    // expected message rather than as an exception leaving the test.
    try {
        parse_summary_reply_text(text);
        return "";
    } catch (const AppError& e) {
        // EXPECT, not ASSERT, so the message is still returned and compared even when the kind is
        // wrong.
        EXPECT_EQ(e.kind(), ErrorKind::AiGeneration);
        // The message carries the kind's own prefix "AI generation error: ", which is why the
        // cases below start with it.
        return e.message();
    }
}

TEST(ParseSummaryReplyText, FencesAndWhiteSpaceAroundOneObjectAreRemoved) {
    const std::string object = kTldrOnly;
    // Every input holds the same object; only what surrounds it changes, so each must read as
    // `tldr_only()`.
    const std::string inputs[] = {
        object,
        "```json\n" + object + "\n```",
        "```json" + object + "```",
        "```\n" + object + "\n```",
        "  \n```json\n  " + object + "  \n```\n\n",
        "\t\r\n" + object + " \n",
        "```json\n" + object,                      // an unclosed fence
        object + "\n```",                          // a closing fence alone
        "\u3000\u00A0" + object + "\u2028\u0085",  // Unicode white space is trimmed too
    };
    // Each input is checked on its own: a thrown AppError becomes a failure naming that input and
    // the reader's message, and the loop goes on to the next one.
    for (const std::string& input : inputs) {
        try {
            EXPECT_EQ(parse_summary_reply_text(input), tldr_only()) << input;
        } catch (const AppError& e) {
            ADD_FAILURE() << input << ": " << e.message();
        }
    }
}

TEST(ParseSummaryReplyText, TextBesidesTheObjectFailsWithTheReadersDescription) {
    const std::string object = kTldrOnly;
    // The kind's prefix, then the parse failure's own prefix; the JSON reader's description and
    // position follow it unchanged.
    const std::string prefix = "AI generation error: Failed to parse AI response: ";
    struct Case {
        std::string input;
        std::string message;
    };
    const Case cases[] = {
        {"", prefix + "syntax error while parsing value - unexpected end of input; expected '[', "
                      "'{', or a literal at line 1 column 0"},
        {" \n\t ", prefix + "syntax error while parsing value - unexpected end of input; expected "
                            "'[', '{', or a literal at line 1 column 0"},
        {"```json\n```", prefix + "syntax error while parsing value - unexpected end of input; "
                                  "expected '[', '{', or a literal at line 1 column 0"},
        {"Here are the notes:\n```json\n" + object + "\n```",
         prefix + "syntax error while parsing value - invalid literal; last read: 'H' at line 1 "
                  "column 1"},
        {object + "\nI hope this helps.",
         prefix + "syntax error while parsing value - invalid literal; last read: "
                  "'\"A short point.\"}<U+000A>I'; expected end of input at line 2 column 1"},
        // Only the backticks of a fence whose word is in capitals go.
        {"```JSON\n" + object + "\n```",
         prefix + "syntax error while parsing value - invalid literal; last read: 'J' at line 1 "
                  "column 1"},
        // Two fenced blocks: only the outer fences are removed.
        {"```json\n" + object + "\n```\n```json\n" + object + "\n```",
         prefix + "syntax error while parsing value - invalid literal; last read: "
                  "'\"A short point.\"}<U+000A>`'; expected end of input at line 2 column 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.input), c.message) << c.input;
}

TEST(ParseSummaryReplyText, SnakeCaseKeysReadAsTheSameRecord) {
    // `key_points`, `action_items` and `content_safe` are read under both spellings and must fill
    // the same fields.
    const AISummary snake = parse_summary_reply_text(
        R"({"tldr":"t","key_points":["a","b"],"action_items":["do"],"content_safe":false})");
    const AISummary camel = parse_summary_reply_text(
        R"({"tldr":"t","keyPoints":["a","b"],"actionItems":["do"],"contentSafe":false})");
    EXPECT_EQ(snake, camel);
    EXPECT_EQ(snake.key_points, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(snake.action_items, (std::vector<std::string>{"do"}));
    EXPECT_FALSE(snake.content_safe);
}

TEST(ParseSummaryReplyText, ChaptersTakeAnyNumberAndDefaultTheirSummary) {
    // The first chapter has no summary, so it defaults to ""; the second gives its keys in another
    // order, a timestamp of -1.5e3 (that is -1500) and an unknown key with a nested value, which
    // is skipped; the third has no timestamp, so it defaults to 0.0.
    const AISummary s = parse_summary_reply_text(
        R"({"tldr":"t","chapters":[{"timestamp":95,"title":"Intro"},)"
        R"({"title":"","timestamp":-1.5e3,"summary":"s","extra":[1,{"a":null}]},{"title":"x"}]})");
    // ASSERT so that the indexing below never reads past the end.
    ASSERT_EQ(s.chapters.size(), 3u);
    EXPECT_EQ(s.chapters[0], (Chapter{95.0, "Intro", ""}));
    EXPECT_EQ(s.chapters[1], (Chapter{-1500.0, "", "s"}));
    EXPECT_EQ(s.chapters[2], (Chapter{0.0, "x", ""}));
}

TEST(ParseSummaryReplyText, RecordFaultsNameTheFieldAndWhereItWasFound) {
    const std::string prefix = "AI generation error: Failed to parse AI response: ";
    struct Case {
        const char* input;
        std::string message;
    };
    // The column is that of the last character read when the fault was found. In
    // `{"tldr":"a","tldr":"b"}` the repeated key's closing quote is at column 18. A repeat under
    // either spelling is reported by its camelCase name, whichever spelling came first. An unknown
    // key such as "x" may repeat, but a known one may not.
    const Case cases[] = {
        {R"({"tldr":"a","keyPoints":[],"key_points":[]})",
         "duplicate field `keyPoints` in struct AISummary at line 1 column 39"},
        {R"({"content_safe":true,"tldr":"a","contentSafe":false})",
         "duplicate field `contentSafe` in struct AISummary at line 1 column 45"},
        {R"({"tldr":"a","tldr":"b"})",
         "duplicate field `tldr` in struct AISummary at line 1 column 18"},
        {R"({"tldr":"a","chapters":[{"title":"t","x":1,"x":2,"title":"u"}]})",
         "duplicate field `title` in struct Chapter at line 1 column 56"},
        {R"({"keyPoints":[]})", "missing field `tldr` in struct AISummary at line 1 column 16"},
        {"{\n  \"tldr\": \"a\",\n  \"chapters\": [{\"timestamp\": 1}]\n}",
         "missing field `title` in struct Chapter at line 3 column 31"},
        {R"({"tldr":"a","chapters":[{"title":"t","timestamp":"1:35"}]})",
         "invalid type for `timestamp`: the string \"1:35\", expected a number at line 1 column "
         "55"},
        {R"({"tldr":"a","tags":null})",
         "invalid type for `tags`: null, expected a sequence of strings at line 1 column 23"},
        {R"({"tldr":"a","keyPoints":["x",3]})",
         "invalid type in `keyPoints`: the number 3, expected a string at line 1 column 30"},
        {R"({"tldr":"a","chapters":[{"title":"t"},"two"]})",
         "invalid type in `chapters`: the string \"two\", expected struct Chapter at line 1 "
         "column 43"},
        {R"({"tldr":"a","chapters":{}})",
         "invalid type for `chapters`: an object, expected a sequence of chapters at line 1 "
         "column 25"},
        {R"({"tldr":"a","contentSafe":"yes"})",
         "invalid type for `contentSafe`: the string \"yes\", expected true or false at line 1 "
         "column 31"},
        {R"({"tldr":7})",
         "invalid type for `tldr`: the number 7, expected a string at line 1 "
         "column 9"},
        // A number is found only once the character after it has been read: the position is
        // still its own last character, also at the end of a line.
        {"{\"tldr\": 12.5e1\n}",
         "invalid type for `tldr`: the number 125.0, expected a string at line 1 column 15"},
        {R"({"tldr":"a" 57})",
         "syntax error while parsing object - unexpected number literal; expected "
         "'}' at line 1 column 14"},
        {R"(["tldr"])", "invalid type: an array, expected struct AISummary at line 1 column 8"},
        {R"("just text")",
         "invalid type: the string \"just text\", expected struct AISummary at line 1 column 11"},
        // The first fault in reading order is the one reported.
        {R"({"tags":null,"keyPoints":[1]})",
         "invalid type for `tags`: null, expected a sequence of strings at line 1 column 12"},
        {R"({"tldr":"a","chapters":[{"timestamp":1e999,"title":"t"}]})",
         "number overflow parsing '1e999' at line 1 column 42"},
    };
    // Each message is compared whole, after the shared prefix.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.input), prefix + c.message) << c.input;
}

TEST(ParseSummaryReplyText, UnknownKeysAreSkippedWithTheirValues) {
    // Only `tldr` and `tags` are set, so every skipped key must leave the other fields at their
    // defaults.
    AISummary expected;
    expected.tldr = "t";
    expected.tags = {"a"};
    // Whatever an unknown key holds, and however often it is given, it is skipped.
    const char* texts[] = {
        R"({"notes":{"tldr":5,"tags":null},"tldr":"t","Tags":[1],"extra":[[{"x":null}]],)"
        R"("tags":["a"],"KeyPoints":null,"keypoints":7})",
        R"({"tldr":"t","extra":1,"extra":2,"tags":["a"]})",
        R"({"extra":{"a":1,"a":2,"a":{"b":[],"b":{}}},"tldr":"t","tags":["a"],"extra":[]})",
        R"({"tldr":"t","tags":["a"],"chapters":[]})",
    };
    // Keys match only by exact case: "Tags", "KeyPoints" and "keypoints" are unknown, so the wrong
    // types they hold are never looked at. Repeats of unknown keys, even inside their values,
    // raise no duplicate error.
    for (const char* text : texts) EXPECT_EQ(parse_summary_reply_text(text), expected) << text;

    // Inside a chapter, too, an unknown key is skipped with whatever it holds, including repeats
    // nested in its value.
    const AISummary chapter = parse_summary_reply_text(
        R"({"tldr":"t","chapters":[{"title":"c","x":1,"x":{"y":1,"y":2}}]})");
    ASSERT_EQ(chapter.chapters.size(), 1u);
    // With no timestamp and no summary given, they take 0.0 and "".
    EXPECT_EQ(chapter.chapters[0], (Chapter{0.0, "c", ""}));
}

}  // namespace
}  // namespace reelhold
