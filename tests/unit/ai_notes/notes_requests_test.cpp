// What the two roads send: the Messages request's headers and body with the system prompt byte
// for byte, the service request's body, and the measures the service road takes first.
#include <gtest/gtest.h>

#include <string>

#include "ai_notes/messages_road.hpp"
#include "ai_notes/service_road.hpp"
#include "ai_notes/summary_prompt.hpp"
#include "core/strict_json.hpp"
#include "support/test_text.hpp"

namespace reelhold {
namespace {

using testing::repeat;
using testing::sha256_hex;

TEST(SummarySystemPrompt, IsTheFixedTextByteForByte) {
    EXPECT_EQ(SUMMARY_SYSTEM_PROMPT.size(), 1464u);
    EXPECT_EQ(sha256_hex(SUMMARY_SYSTEM_PROMPT),
              "26b3d45589878c9af26fcb68e3f67d7c79d78fe070ed445c6f2802beaac87dbd");
    EXPECT_TRUE(SUMMARY_SYSTEM_PROMPT.starts_with("You are a video content analyst."));
    EXPECT_FALSE(SUMMARY_SYSTEM_PROMPT.ends_with("\n"));
    EXPECT_NE(SUMMARY_SYSTEM_PROMPT.find("Boolean \u2014 true"), std::string_view::npos);
}

TEST(MessagesRequest, HeadersInTheirOrderAndTheBodysKeysInTheirs) {
    EXPECT_EQ(messages_request_headers(" key\t "),
              (HttpHeaders{{"x-api-key", " key\t "},
                           {"anthropic-version", "2023-06-01"},
                           {"content-type", "application/json"}}));

    const std::string transcript = "  Hello\nworld \u00e9\U0001F600  ";
    const std::string body = messages_request_body(transcript);
    const auto value = parse_ordered_json_strict(body);
    std::vector<std::string> keys;
    for (const auto& [key, _] : value.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "messages", "system"}));
    EXPECT_EQ(value["model"], "claude-sonnet-5-5");
    EXPECT_TRUE(value["max_tokens"].is_number_integer());
    EXPECT_EQ(value["max_tokens"], 16000);
    ASSERT_EQ(value["messages"].size(), 1u);
    EXPECT_EQ(dump_json(value["messages"][0]),
              dump_json(nlohmann::ordered_json{
                  {"role", "user"},
                  {"content",
                   "Please analyze this transcript and generate a summary:\n\n" + transcript}}));
    EXPECT_EQ(value["system"].get<std::string>(), SUMMARY_SYSTEM_PROMPT);
}

TEST(MessagesRequest, AKeyThatCannotBeAHeaderValueIsRecognised) {
    EXPECT_TRUE(is_sendable_header_value(""));
    EXPECT_TRUE(is_sendable_header_value("sk-ant-\tkey \u00e9~"));
    for (char c : std::string("\x00\x01\n\r\x1F\x7F", 6)) {
        EXPECT_FALSE(is_sendable_header_value(std::string("sk-") + c + "x")) << int(c);
    }
}

TEST(ServiceRequest, BodyKeysSortedTitleCutTranscriptAsGiven) {
    struct Case {
        std::optional<std::string> title;
        std::string sent;
    };
    const std::string long_title = repeat("\u00e9", 299) + "\U0001F600" + "xyz";
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"  Spaced title  ", "  Spaced title  "},
        {repeat("a", 301), repeat("a", 300)},
        {repeat("a", 300), repeat("a", 300)},
        {long_title, repeat("\u00e9", 299) + "\U0001F600"},
    };
    const std::string transcript = "\n line one\n line two \n";
    for (const Case& c : cases) {
        EXPECT_EQ(service_request_body(transcript, c.title),
                  dump_json(nlohmann::ordered_json{
                      {"app", "desktop"}, {"title", c.sent}, {"transcript", transcript}}));
    }
}

TEST(ServiceRequest, CountsUtf16UnitsAndCutsByCharacters) {
    struct Case {
        std::string text;
        std::size_t units;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"\u00e9\u4e2d", 2},
        {"\U0001F600", 2},
        {"a\U0010FFFF\uFFFF", 4},
        {repeat("\U0001F600", 300000), 600000},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16_length(c.text), c.units);
    EXPECT_EQ(first_chars("a\u00e9\U0001F600b", 3), "a\u00e9\U0001F600");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_EQ(first_chars("ab", 0), "");
}

}  // namespace
}  // namespace reelhold
