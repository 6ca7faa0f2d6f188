// How each road judges a reply: the Messages reply's steps (status, decoding, refusal, the first
// text element) and the service's five rows; the error body as text.
#include <gtest/gtest.h>

#include <string>

#include "ai_notes/messages_road.hpp"
#include "ai_notes/reply_body_text.hpp"
#include "ai_notes/service_road.hpp"
#include "core/app_error.hpp"
#include "support/test_text.hpp"

namespace reelhold {
namespace {

using testing::repeat;

const std::string kNotesText = R"({"tldr":"From the model."})";

// The failure's whole message, or "tldr: <tldr>" for notes.
template <class Fn>
std::string outcome(Fn fn) {
    try {
        return "tldr: " + fn().tldr;
    } catch (const AppError& e) {
        return e.message();
    }
}

PostReply reply(int status, std::string body, std::string type = "application/json") {
    PostReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(type);
    return r;
}

std::string messages_content(const std::string& content, const std::string& extra = "") {
    return R"({"id":"msg_1","type":"message","role":"assistant","content":)" + content + extra +
           R"(,"stop_reason":"end_turn"})";
}

TEST(SummaryFromMessagesReply, FollowsTheStepsInOrder) {
    const std::string text = nlohmann::json(kNotesText).dump();
    const std::string fenced = nlohmann::json("```json\n" + kNotesText + "\n```").dump();
    PostReply cut = reply(200, R"({"content":[)");
    cut.body_failure = NetError(NetErrorKind::Stalled, "the server stopped sending data");
    PostReply cut_error = reply(503, "partial");
    cut_error.body_failure = NetError(NetErrorKind::TimedOut, "the transfer did not finish");

    struct Case {
        const char* name;
        PostReply reply;
        std::string expected;
    };
    const Case cases[] = {
        {"one text element",
         reply(200, messages_content(R"([{"type":"text","text":)" + text + "}]")),
         "tldr: From the model."},
        {"any 2xx", reply(201, messages_content(R"([{"type":"text","text":)" + text + "}]")),
         "tldr: From the model."},
        {"another element first",
         reply(200, messages_content(R"([{"type":"thinking","thinking":"x"},7,{"text":"no type"},)"
                                     R"({"type":"TEXT","text":"x"},{"type":"text","text":)" +
                                     fenced + "}]")),
         "tldr: From the model."},
        {"the first text element has no text",
         reply(200, messages_content(R"([{"type":"text"},{"type":"text","text":)" + text + "}]")),
         "AI generation error: The AI response had no text."},
        {"its text is not a string",
         reply(200, messages_content(R"([{"type":"text","text":{"tldr":"x"}}])")),
         "AI generation error: The AI response had no text."},
        {"no text element", reply(200, messages_content(R"([{"type":"tool_use"}])")),
         "AI generation error: The AI response had no text."},
        {"content not an array", reply(200, R"({"content":"text"})"),
         "AI generation error: The AI response had no text."},
        {"not an object", reply(200, R"([{"type":"text","text":"x"}])"),
         "AI generation error: The AI response had no text."},
        {"refusal comes first",
         reply(200,
               R"({"content":[{"type":"text","text":)" + text + R"(}],"stop_reason":"refusal"})"),
         "AI generation error: AI notes aren't available for this content."},
        {"a cut-off reply fails in the parser",
         reply(200, messages_content(R"([{"type":"text","text":"{\"tldr\": \"Cut"}])")),
         "AI generation error: Failed to parse AI response: syntax error while parsing value - "
         "invalid string: missing closing quote; last read: '\"Cut' at line 1 column 13"},
        {"not JSON", reply(200, "<html>ok</html>", "text/html"),
         "Network error: the reply could not be decoded as JSON"},
        {"a 2xx body that broke off", cut, "Network error: the server stopped sending data"},
        {"401 with its body",
         reply(401, R"({"type":"error","error":{"type":"authentication_error"}})"),
         R"(AI generation error: Anthropic API error (401 Unauthorized): {"type":"error","error":)"
         R"({"type":"authentication_error"}})"},
        {"a redirect is an error reply", reply(302, "moved", "text/plain"),
         "AI generation error: Anthropic API error (302 Found): moved"},
        {"a code without a phrase", reply(599, ""),
         "AI generation error: Anthropic API error (599): "},
        {"an error body that broke off counts as empty", cut_error,
         "AI generation error: Anthropic API error (503 Service Unavailable): "},
        {"a long error body is cut", reply(500, repeat("\u00e9", 2001)),
         "AI generation error: Anthropic API error (500 Internal Server Error): " +
             repeat("\u00e9", 2000) + "\u2026"},
        {"an error body of exactly the limit", reply(500, repeat("x", 2000)),
         "AI generation error: Anthropic API error (500 Internal Server Error): " +
             repeat("x", 2000)},
        {"the error body's charset", reply(429, "caf\xE9", "text/plain; charset=ISO-8859-1"),
         "AI generation error: Anthropic API error (429 Too Many Requests): caf\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return summary_from_messages_reply(c.reply); }), c.expected)
            << c.name;
    }
}

TEST(SummaryFromServiceReply, TheFirstMatchingRowDecides) {
    SummarizeReply notes;
    notes.summary = AISummary{"Service notes.", {}, {}, {}, {}, true};
    auto coded = [](std::optional<std::string> code, std::optional<std::string> message) {
        SummarizeReply r;
        r.error = std::move(code);
        r.message = std::move(message);
        return std::optional<SummarizeReply>(r);
    };
    const std::string row1 =
        "AI generation error: Too many AI requests right now. Please wait a minute and try again.";
    const std::string row2 = "AI generation error: This transcript is too long for AI notes.";
    const std::string row3 = "AI generation error: AI notes aren't available for this content.";
    const std::string row5 =
        "AI generation error: The AI notes service had a problem. Please try again in a moment.";
    struct Case {
        int status;
        std::optional<SummarizeReply> reply;
        std::string expected;
    };
    const Case cases[] = {
        {200, notes, "tldr: Service notes."},
        {201, notes, row5},
        {200, coded(std::nullopt, std::nullopt), row5},
        {200, std::nullopt, row5},
        {429, coded("TOO_LONG", std::nullopt), row1},
        {500, coded("RATE_LIMITED", std::nullopt), row1},
        {413, std::nullopt, row2},
        {400, coded("TOO_LONG", "ignored"), row2},
        {422, std::nullopt, row3},
        {503, coded("REFUSED", std::nullopt), row3},
        {400, coded("BAD", "Your transcript is not English."),
         "AI generation error: Your transcript is not English."},
        {400, coded(std::nullopt, ""), "AI generation error: "},
        {400, coded(std::nullopt, std::nullopt),
         "AI generation error: The transcript couldn't be summarized."},
        {400, std::nullopt, "AI generation error: The transcript couldn't be summarized."},
        {401, coded("rate_limited", std::nullopt), row5},
        {404, std::nullopt, row5},
        {500, std::nullopt, row5},
        {302, notes, row5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome([&] { return summary_from_service_reply(c.status, c.reply); }),
                  c.expected)
            << c.status;
    }
}

TEST(DecodeBodyText, CharsetOrByteOrderMarkDecidesAndBadBytesAreReplaced) {
    struct Case {
        std::string body;
        std::string content_type;
        std::string text;
    };
    const Case cases[] = {
        {"caf\xC3\xA9", "", "caf\u00e9"},
        {"caf\xC3\xA9", "application/json", "caf\u00e9"},
        {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\u00e9"},
        {"caf\xE9", "text/plain;charset=\"ISO-8859-1\"", "caf\u00e9"},
        {"\x80", "text/html; Charset = windows-1252 ; q=1", "\u20ac"},
        {"caf\xE9", "text/plain; charset=no-such-charset", "caf\uFFFD"},
        {"caf\xE9", "text/plain; charset=utf-8//IGNORE", "caf\uFFFD"},
        {std::string("h\0i\0", 4), "text/plain; charset=utf-16le", "hi"},
        {std::string("\0h\0i", 4), "text/plain; charset=UTF-16BE", "hi"},
        {std::string("h\0i\0", 4), "text/plain; charset=utf-16", "hi"},
        {std::string("\xFE\xFF\0h", 4), "text/plain; charset=iso-8859-1", "h"},
        {std::string("\xFF\xFEh\0", 4), "", "h"},
        {"\xEF\xBB\xBFok", "text/plain; charset=utf-16le", "ok"},
        {std::string("h\0\x00\xD8i\0", 6), "text/plain; charset=utf-16le", "h\uFFFDi"},
        {std::string("h\0i", 3), "text/plain; charset=utf-16le", "h\uFFFD"},
        {"a\xFF\xFE"
         "b",
         "", "a\uFFFD\uFFFDb"},
        {"\x82\xA0", "text/plain; charset=shift_jis", "\u3042"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type;
    }
}

}  // namespace
}  // namespace reelhold
