// generate_summary against HTTPS servers on 127.0.0.1 standing in for the Messages endpoint and
// the hosted AI-notes service (a test CA, the core's addresses pointed at them through its
// options): the exact bytes each road sends, how each reads the replies it can get, and what is
// never sent. The key comes from an in-memory secret store; the real keyring is tested through
// reelhold-headless (api_key_test.py).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai_notes/api_key_commands.hpp"
#include "ai_notes/messages_road.hpp"
#include "ai_notes/summary_prompt.hpp"
#include "core/strict_json.hpp"
#include "integration/net/test_pki.hpp"
#include "integration/net/test_servers.hpp"
#include "support/test_app.hpp"
#include "support/test_text.hpp"

namespace reelhold::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string kKey = "sk-ant-test-key";
const std::string kNotesText = R"({"tldr":"Loopback notes.","key_points":["One"]})";
const Json kNotes =
    Json::parse(R"({"tldr":"Loopback notes.","keyPoints":["One"],"chapters":[],"actionItems":[],)"
                R"("tags":[],"contentSafe":true})");

std::string http_reply(int status, const std::string& reason, const std::string& type,
                       const std::string& body, const std::string& extra_headers = "") {
    std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    if (!type.empty()) reply += "Content-Type: " + type + "\r\n";
    return reply + extra_headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::string messages_reply(const std::string& content, const std::string& stop = "end_turn") {
    return http_reply(200, "OK", "application/json",
                      R"({"id":"msg_1","type":"message","role":"assistant","content":)" + content +
                          R"(,"stop_reason":")" + stop + R"("})");
}

std::string text_element(const std::string& text) {
    return R"({"type":"text","text":)" + nlohmann::json(text).dump() + "}";
}

// The request line and the header lines of a raw request head.
std::vector<std::string> head_lines(const std::string& head) {
    std::vector<std::string> lines;
    std::istringstream in(head);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Json own_key_args(const std::string& transcript) {
    return Json{{"transcript", transcript}, {"useByok", true}};
}

Json service_args(const std::string& transcript, std::optional<std::string> title = {}) {
    Json args{{"transcript", transcript}, {"useByok", false}};
    if (title) args["title"] = *title;
    return args;
}

// An HTTPS server that counts the requests it gets and answers 500: for calls that must send
// nothing.
class CountingServer {
  public:
    explicit CountingServer(const KeyAndCertificate& identity) : server_(identity) {
        auto count = [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.status = 500;
        };
        server_.routes().Post("/v1/messages", count);
        server_.routes().Post("/extSummarize", count);
        server_.routes().Get("/elsewhere", count);
        server_.routes().Post("/elsewhere", count);
        server_.start();
    }
    std::string base() const { return server_.url(""); }
    int requests() const { return requests_; }

  private:
    HttpsTestServer server_;
    std::atomic<int> requests_{0};
};

class GenerateSummary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new TempDir;
        pki_ = new TestPki(folder_->path());
        identity_ = new KeyAndCertificate(pki_->issue("IP:127.0.0.1"));
    }
    static void TearDownTestSuite() {
        delete identity_;
        delete pki_;
        delete folder_;
    }

    // A core whose AI-notes addresses lead to `base` ("https://127.0.0.1:<port>"), with the key
    // stored unless it is empty.
    std::unique_ptr<TestApp> app_for(const std::string& base, const std::string& key = kKey,
                                     std::optional<std::uint32_t> service_timeout = {},
                                     CoreOptions options = {}) {
        options.ca_file = pki_->ca_file();
        options.messages_endpoint = base + "/v1/messages";
        options.notes_service_base = base;
        options.notes_service_timeout_seconds = service_timeout;
        auto app = std::make_unique<TestApp>(options);
        if (!key.empty()) app->secrets.store(kApiKeyAccount, kApiKeyLabel, key);
        return app;
    }

    struct Exchange {
        Answer answer;
        RecordedRequest request;
    };

    // One call answered by a server that replies `http` and records what it was sent.
    Exchange exchange(const std::string& http, const Json& args, const std::string& key = kKey) {
        RecordingHttpsServer server(*identity_, http);
        auto app = app_for(server.url(""), key);
        Answer answer = app->call("generate_summary", args);
        return {answer, server.request()};
    }

    static const KeyAndCertificate& identity() { return *identity_; }

    TempHome home_;

  private:
    static inline TempDir* folder_ = nullptr;
    static inline TestPki* pki_ = nullptr;
    static inline KeyAndCertificate* identity_ = nullptr;
};

// The answer's error text, or its value written as JSON.
std::string outcome(const Answer& answer) {
    return answer.ok ? dump_json(answer.value) : answer.value.get<std::string>();
}

TEST_F(GenerateSummary, OwnKeyRoadSendsTheThreeHeadersAndTheBodyExactly) {
    const std::string transcript = "  First line.\n\tSecond line, caf\u00e9 \U0001F600  \n";
    auto [answer, request] =
        exchange(messages_reply("[" + text_element(kNotesText) + "]"), own_key_args(transcript));
    EXPECT_EQ(outcome(answer), dump_json(kNotes));

    const auto lines = head_lines(request.head);
    ASSERT_EQ(lines.size(), 6u) << request.head;
    EXPECT_EQ(lines[0], "POST /v1/messages HTTP/1.1");
    EXPECT_TRUE(lines[1].starts_with("Host: 127.0.0.1:")) << lines[1];
    EXPECT_EQ(lines[2], "x-api-key: " + kKey);
    EXPECT_EQ(lines[3], "anthropic-version: 2023-06-01");
    EXPECT_EQ(lines[4], "content-type: application/json");
    EXPECT_EQ(lines[5], "Content-Length: " + std::to_string(request.body.size()));

    EXPECT_EQ(request.body, messages_request_body(transcript));
    const Json body = parse_ordered_json_strict(request.body);
    EXPECT_EQ(sha256_hex(body["system"].get<std::string>()),
              "26b3d45589878c9af26fcb68e3f67d7c79d78fe070ed445c6f2802beaac87dbd");
    EXPECT_EQ(body["messages"][0]["content"].get<std::string>(),
              "Please analyze this transcript and generate a summary:\n\n" + transcript);
}

TEST_F(GenerateSummary, ServiceRoadSendsOnlyTheContentTypeAndNoKey) {
    const std::string transcript = "\n  Spoken words, spaced.  \n";
    auto [answer, request] =
        exchange(http_reply(200, "OK", "application/json", R"({"summary":)" + kNotesText + "}"),
                 service_args(transcript, "A title"));
    EXPECT_EQ(outcome(answer), dump_json(kNotes));

    const auto lines = head_lines(request.head);
    ASSERT_EQ(lines.size(), 4u) << request.head;
    EXPECT_EQ(lines[0], "POST /extSummarize HTTP/1.1");
    EXPECT_TRUE(lines[1].starts_with("Host: 127.0.0.1:")) << lines[1];
    EXPECT_EQ(lines[2], "content-type: application/json");
    EXPECT_EQ(lines[3], "Content-Length: " + std::to_string(request.body.size()));
    EXPECT_EQ(request.head.find(kKey), std::string::npos);
    EXPECT_EQ(request.body.find(kKey), std::string::npos);
    EXPECT_EQ(
        request.body,
        dump_json(Json{{"app", "desktop"}, {"title", "A title"}, {"transcript", transcript}}));
}

TEST_F(GenerateSummary, OwnKeyRoadReadsEachKindOfReply) {
    const std::string fenced = "```json\n" + kNotesText + "\n```";
    const std::string error_body = R"({"type":"error","error":{"type":"authentication_error",)"
                                   R"("message":"invalid x-api-key"}})";
    struct Case {
        const char* name;
        std::string http;
        std::string expected;
    };
    const Case cases[] = {
        {"401 with a JSON error body",
         http_reply(401, "Unauthorized", "application/json", error_body),
         "AI generation error: Anthropic API error (401 Unauthorized): " + error_body},
        {"the phrase is ours, not the server's", http_reply(401, "Go Away", "", "no"),
         "AI generation error: Anthropic API error (401 Unauthorized): no"},
        {"refusal with a text element",
         messages_reply("[" + text_element(kNotesText) + "]", "refusal"),
         "AI generation error: AI notes aren't available for this content."},
        {"another element before the text element",
         messages_reply(R"([{"type":"thinking","thinking":"hm"},)" + text_element(fenced) + "]"),
         dump_json(kNotes)},
        {"the first text element has no text",
         messages_reply(R"([{"type":"text"},)" + text_element(kNotesText) + "]"),
         "AI generation error: The AI response had no text."},
        {"a 200 body that is not JSON", http_reply(200, "OK", "text/html", "<html>hi</html>"),
         "Network error: the reply could not be decoded as JSON"},
        {"the model's text is not notes", messages_reply("[" + text_element("Sorry, no.") + "]"),
         "AI generation error: Failed to parse AI response: syntax error while parsing value - "
         "invalid literal; last read: 'S' at line 1 column 1"},
        {"a redirect is not followed",
         http_reply(307, "Temporary Redirect", "text/plain", "see elsewhere",
                    "Location: /elsewhere\r\n"),
         "AI generation error: Anthropic API error (307 Temporary Redirect): see elsewhere"},
        {"a long error body is cut",
         http_reply(500, "Internal Server Error", "text/plain", repeat("e", 2500)),
         "AI generation error: Anthropic API error (500 Internal Server Error): " +
             repeat("e", 2000) + "\u2026"},
    };
    for (const Case& c : cases) {
        auto [answer, request] = exchange(c.http, own_key_args("Words."));
        EXPECT_EQ(outcome(answer), c.expected) << c.name;
        EXPECT_FALSE(request.head.empty()) << c.name;
        EXPECT_EQ(outcome(answer).find(kKey), std::string::npos) << c.name;
    }
}

TEST_F(GenerateSummary, ARedirectSendsNothingToTheAddressItNames) {
    CountingServer elsewhere(identity());
    for (bool own_key : {true, false}) {
        const std::string location = "Location: " + elsewhere.base() + "/elsewhere\r\n";
        auto [answer, request] =
            exchange(http_reply(302, "Found", "text/plain", "moved", location),
                     own_key ? own_key_args("Words.") : service_args("Words."));
        EXPECT_EQ(outcome(answer),
                  own_key ? "AI generation error: Anthropic API error (302 Found): moved"
                          : "AI generation error: The AI notes service had a problem. Please try "
                            "again in a moment.");
    }
    EXPECT_EQ(elsewhere.requests(), 0);
}

TEST_F(GenerateSummary, ServiceRoadReadsEachKindOfReply) {
    const std::string row5 =
        "AI generation error: The AI notes service had a problem. Please try again in a moment.";
    const std::string summary = R"({"summary":)" + kNotesText + "}";
    struct Case {
        std::string http;
        std::string expected;
    };
    const Case cases[] = {
        {http_reply(200, "OK", "application/json", summary), dump_json(kNotes)},
        {http_reply(201, "Created", "application/json", summary), row5},
        {http_reply(200, "OK", "application/json", R"({"summary":null})"), row5},
        {http_reply(400, "Bad Request", "application/json",
                    R"({"error":"BAD_INPUT","message":"That is not a transcript."})"),
         "AI generation error: That is not a transcript."},
        {http_reply(400, "Bad Request", "application/json", R"({"error":"BAD_INPUT"})"),
         "AI generation error: The transcript couldn't be summarized."},
        {http_reply(400, "Bad Request", "text/plain", "bad"),
         "AI generation error: The transcript couldn't be summarized."},
        {http_reply(413, "Content Too Large", "", ""),
         "AI generation error: This transcript is too long for AI notes."},
        {http_reply(422, "Unprocessable Content", "application/json", R"({"error":"REFUSED"})"),
         "AI generation error: AI notes aren't available for this content."},
        {http_reply(429, "Too Many Requests", "application/json", R"({"error":"TOO_LONG"})"),
         "AI generation error: Too many AI requests right now. Please wait a minute and try "
         "again."},
        {http_reply(503, "Service Unavailable", "application/json", R"({"error":"TOO_LONG"})"),
         "AI generation error: This transcript is too long for AI notes."},
        {http_reply(500, "Internal Server Error", "text/html", "<h1>oops</h1>"), row5},
        {http_reply(200, "OK", "application/json", R"({"error":7,"summary":)" + kNotesText + "}"),
         row5},
    };
    for (const Case& c : cases) {
        auto [answer, request] = exchange(c.http, service_args("Words."));
        EXPECT_EQ(outcome(answer), c.expected) << c.http;
    }
}

// The limit runs out while the body comes: no readable reply. Before the head: no reply at all.
TEST_F(GenerateSummary, ServiceTimeLimitEndsTheBodyOrTheWholeRequest) {
    HttpsTestServer slow(identity());
    slow.routes().Post("/extSummarize", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/json",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == 0) {
                                                 sink.write(R"({"summary":{"tl)", 15);
                                                 return true;
                                             }
                                             slow.hold(std::chrono::seconds(60));
                                             return false;
                                         });
    });
    slow.start();
    auto app = app_for(slow.url(""), kKey, 1);
    EXPECT_EQ(outcome(app->call("generate_summary", service_args("Words."))),
              "AI generation error: The AI notes service had a problem. Please try again in a "
              "moment.");

    ListeningSocket silent;  // takes the connection and never answers
    auto silent_app = app_for(loopback_url(silent.port(), ""), kKey, 1);
    EXPECT_EQ(outcome(silent_app->call("generate_summary", service_args("Words."))),
              "Network error: Couldn't reach the AI notes service. Check your internet "
              "connection.");
}

// A reply that is not streamed sends nothing until it is written whole, which may take longer
// than the silence allowed within a body; once the head has come, the body must keep moving; and
// a server that never answers still ends the call. The limits are made short for the test.
TEST_F(GenerateSummary, OwnKeyRoadWaitsForTheHeadThenLimitsSilence) {
    HttpsTestServer server(identity());
    const std::string reply_body =
        R"({"id":"msg_1","type":"message","role":"assistant","content":[)" +
        text_element(kNotesText) + R"(],"stop_reason":"end_turn"})";
    server.routes().Post("/late/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
        server.hold(std::chrono::milliseconds(3500));  // beyond the silence limit of 1 s
        res.set_content(reply_body, "application/json");
    });
    server.routes().Post(
        "/silent/v1/messages", [&](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/json",
                                             [&](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset == 0) {
                                                     sink.write(R"({"id":)", 6);
                                                     return true;
                                                 }
                                                 server.hold(std::chrono::seconds(60));
                                                 return false;
                                             });
        });
    server.start();

    CoreOptions limits;
    limits.messages_head_seconds = 6;
    limits.messages_stall_seconds = 1;
    auto late = app_for(server.url("/late"), kKey, {}, limits);
    EXPECT_EQ(outcome(late->call("generate_summary", own_key_args("Words."))), dump_json(kNotes));

    auto silent = app_for(server.url("/silent"), kKey, {}, limits);
    EXPECT_EQ(outcome(silent->call("generate_summary", own_key_args("Words."))),
              "Network error: the server stopped sending data");

    ListeningSocket mute;  // takes the connection and never answers
    limits.messages_head_seconds = 1;
    auto unanswered = app_for(loopback_url(mute.port(), ""), kKey, {}, limits);
    EXPECT_EQ(outcome(unanswered->call("generate_summary", own_key_args("Words."))),
              "Network error: the server did not answer in time");
}

TEST_F(GenerateSummary, AnUnreachableServerIsANetworkError) {
    auto app = app_for(loopback_url(closed_loopback_port(), ""));
    EXPECT_EQ(outcome(app->call("generate_summary", own_key_args("Words."))),
              "Network error: the connection to the server could not be made");
    EXPECT_EQ(outcome(app->call("generate_summary", service_args("Words."))),
              "Network error: Couldn't reach the AI notes service. Check your internet "
              "connection.");
}

TEST_F(GenerateSummary, RefusedCallsSendNothing) {
    CountingServer server(identity());
    const std::string empty = "AI generation error: Transcript is empty";
    struct Case {
        const char* name;
        std::string key;  // empty: none stored
        Json args;
        std::string expected;
    };
    const std::string control_key = "sk-ant\x01secret";
    const Case cases[] = {
        {"blank transcript, own key", kKey, own_key_args(" \n\t\u3000"), empty},
        {"empty transcript, service", kKey, service_args(""), empty},
        {"no key stored", "", own_key_args("Words."),
         "AI generation error: No API key configured. Please set your Anthropic API key first."},
        {"a key with a control character", control_key, own_key_args("Words."),
         "Network error: the API key holds characters that cannot be sent in a header"},
        {"a key with a line break", "sk-ant\r\nX-Other: 1", own_key_args("Words."),
         "Network error: the API key holds characters that cannot be sent in a header"},
        {"a key with DEL", "sk-ant\x7F", own_key_args("Words."),
         "Network error: the API key holds characters that cannot be sent in a header"},
        {"one unit too many", kKey, service_args(repeat("a", 600001)),
         "AI generation error: This transcript is too long for AI notes."},
        {"one character above U+FFFF too many", kKey, service_args(repeat("\U0001F600", 300001)),
         "AI generation error: This transcript is too long for AI notes."},
    };
    for (const Case& c : cases) {
        auto app = app_for(server.base(), c.key);
        const int reads_before = app->secrets.calls();
        EXPECT_EQ(outcome(app->call("generate_summary", c.args)), c.expected) << c.name;
        if (c.expected == empty) {
            EXPECT_EQ(app->secrets.calls(), reads_before) << c.name;  // the key was not read
        }
    }
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(GenerateSummary, ServiceRoadSendsUpTo600000UnitsAndATitleOf300Characters) {
    const std::string ok = R"({"summary":)" + kNotesText + "}";
    struct Case {
        std::string transcript;
        std::optional<std::string> title;
        std::string title_sent;
    };
    const Case cases[] = {
        {repeat("a", 600000), repeat("t", 301), repeat("t", 300)},
        {repeat("\U0001F600", 300000), std::nullopt, ""},
        {repeat("\u00e9", 600000), repeat("\u4e2d", 300), repeat("\u4e2d", 300)},
    };
    for (const Case& c : cases) {
        auto [answer, request] = exchange(http_reply(200, "OK", "application/json", ok),
                                          service_args(c.transcript, c.title));
        EXPECT_EQ(outcome(answer), dump_json(kNotes));
        const Json body = parse_ordered_json_strict(request.body);
        EXPECT_EQ(body["transcript"].get<std::string>(), c.transcript);
        EXPECT_EQ(body["title"].get<std::string>(), c.title_sent);
    }
}

TEST_F(GenerateSummary, KeyringFailuresAreKeyringErrors) {
    CountingServer server(identity());
    for (bool opening : {true, false}) {
        auto app = app_for(server.base());
        app->secrets.fail_with(SecretFailure{opening, "the keyring said no"});
        EXPECT_EQ(outcome(app->call("generate_summary", own_key_args("Words."))),
                  "AI generation error: Keyring error: the keyring said no");
    }
    EXPECT_EQ(server.requests(), 0);
}

TEST_F(GenerateSummary, TheKeyStoredLastIsSent) {
    RecordingHttpsServer server(identity(), messages_reply("[" + text_element(kNotesText) + "]"));
    auto app = app_for(server.url(""), "");
    ASSERT_TRUE(app->call("set_api_key", {{"key", "sk-first"}}).ok);
    ASSERT_TRUE(app->call("set_api_key", {{"key", " sk-second "}}).ok);
    EXPECT_EQ(outcome(app->call("generate_summary", own_key_args("Words."))), dump_json(kNotes));
    EXPECT_EQ(head_lines(server.request().head)[2], "x-api-key:  sk-second ");
}

TEST_F(GenerateSummary, ArgumentsAreCheckedBeforeAnythingRuns) {
    auto app = app_for(loopback_url(closed_loopback_port(), ""));
    const Json bad[] = {
        Json{{"useByok", false}},
        Json{{"transcript", "Words."}},
        Json{{"transcript", 5}, {"useByok", false}},
        Json{{"transcript", "Words."}, {"useByok", "yes"}},
        Json{{"transcript", "Words."}, {"useByok", false}, {"title", 3}},
    };
    for (const Json& args : bad) {
        const std::string text = outcome(app->call("generate_summary", args));
        EXPECT_TRUE(text.starts_with("invalid argument `")) << text;
    }
    EXPECT_EQ(app->secrets.calls(), 1);  // the store made by app_for
}

}  // namespace
}  // namespace reelhold::testing
