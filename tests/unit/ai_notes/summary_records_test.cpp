// The notes record written as the command's answer, and the hosted service's reply read from
// its body bytes.
#include "ai_notes/summary_records.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/strict_json.hpp"

namespace reelhold {
namespace {

// Keys are written in camelCase in the record's declaration order, and timestamps as floating
// point: 95 is written as 95.0.
TEST(AiSummaryToJson, WritesCamelCaseKeysInDeclarationOrder) {
    AISummary s;
    s.tldr = "t";
    s.key_points = {"k"};
    s.chapters = {Chapter{95, "Intro", ""}, Chapter{-0.5, "", "s"}};
    s.action_items = {};
    s.tags = {"a", "b"};
    s.content_safe = false;
    // dump_json writes compact text with no spaces, so the whole string can be compared.
    EXPECT_EQ(dump_json(ai_summary_to_json(s)),
              R"({"tldr":"t","keyPoints":["k"],"chapters":[{"timestamp":95.0,"title":"Intro",)"
              R"("summary":""},{"timestamp":-0.5,"title":"","summary":"s"}],"actionItems":[],)"
              R"("tags":["a","b"],"contentSafe":false})");
}

// Non-ASCII text, empty and padded strings, a large timestamp (1e15) and a fractional one (0.1)
// must all come back equal.
TEST(AiSummaryToJson, WhatIsWrittenReadsBackAsTheSameRecord) {
    AISummary s;
    s.tldr = "caf\u00e9 \U0001F600";
    s.key_points = {"", " spaced "};
    s.chapters = {Chapter{1e15, "long", "x"}, Chapter{0.1, "t", ""}};
    s.tags = {"t"};
    // The record is written, dumped, read by the strict ordered reader and turned back into an
    // AISummary.
    EXPECT_EQ(read_ai_summary(parse_ordered_json_strict(dump_json(ai_summary_to_json(s)))), s);
}

// `summary`, `error` and `message` may each be absent or null, and both mean "not given". Unknown
// keys are skipped, and white space around the body is allowed.
TEST(ReadSummarizeReply, ReadsSummaryCodeAndMessageEachOptional) {
    struct Case {
        const char* body;
        bool has_summary;
        std::optional<std::string> error;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {R"({"summary":null,"error":"REFUSED"})", false, "REFUSED", std::nullopt},
        {R"({"summary":{"tldr":"t","key_points":["k"]},"extra":{"a":[1]}})", true, std::nullopt,
         std::nullopt},
        {R"({"error":"TOO_LONG","message":"Shorter, please."})", false, "TOO_LONG",
         "Shorter, please."},
        {R"({"error":null,"message":null,"summary":null})", false, std::nullopt, std::nullopt},
        {R"({"message":""})", false, std::nullopt, ""},
        {" {}\n", false, std::nullopt, std::nullopt},
        // Unknown keys are skipped whatever they hold, repeated ones and repeats inside them.
        {R"({"error":"A","other":{"x":1,"x":2},"other":3})", false, "A", std::nullopt},
        {R"({"summary":{"tldr":"t","x":1,"x":[]}})", true, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // An empty result would mean the body could not be read; every case here must read.
        auto reply = read_summarize_reply(c.body);
        ASSERT_TRUE(reply) << c.body;
        EXPECT_EQ(reply->summary.has_value(), c.has_summary) << c.body;
        EXPECT_EQ(reply->error, c.error) << c.body;
        EXPECT_EQ(reply->message, c.message) << c.body;
    }
    // Inside `summary`, the snake_case key fills `key_points`.
    auto read = read_summarize_reply(R"({"summary":{"tldr":"t","key_points":["k"]}})");
    ASSERT_TRUE(read && read->summary);
    EXPECT_EQ(read->summary->key_points, std::vector<std::string>{"k"});
}

// Any wrong type, a summary without `tldr`, a repeated known key, trailing text, a byte-order
// mark, a top level that is not an object, or invalid UTF-8 gives an empty result, never a partial
// reply.
TEST(ReadSummarizeReply, AnyFaultMakesTheWholeReplyUnreadable) {
    const char* bodies[] = {
        R"({"error":429})",
        R"({"message":["a"]})",
        R"({"summary":"notes"})",
        R"({"summary":{"key_points":[]},"error":"REFUSED"})",
        R"({"summary":{"tldr":"t","keyPoints":[],"key_points":[]}})",
        R"({"summary":{"tldr":"t","tags":null}})",
        R"({"error":"A","error":"B"})",
        R"({"error":"A","message":"m","error":"B"})",
        R"({"summary":{"tldr":"t","extra":1,"extra":2,"tldr":"u"}})",
        R"({"error":"A"} trailing)",
        R"({"error":"A"}{})",
        "\xEF\xBB\xBF{}",
        R"("RATE_LIMITED")",
        "42",
        "true",
        "null",
        "[]",
        "",
        "<html>Bad gateway</html>",
        "{\"message\":\"\xFF\"}",
    };
    for (const char* body : bodies) EXPECT_FALSE(read_summarize_reply(body)) << body;
}

}  // namespace
}  // namespace reelhold
