/*
 * Sends the own-key request and reads its reply. summarize_with_own_key reads the key, refuses one
 * that no header can carry, builds the headers and body, and posts with the endpoints' timeouts
 * and no redirects. summary_from_messages_reply then sorts the reply by status, body arrival and
 * JSON decoding. After that, summary_from_content passes the first text element to
 * parse_summary_reply_text. Net errors and invalid arguments from the client become Network errors
 * in words that never hold the key.
 */
#include "ai_notes/messages_road.hpp"

#include <stdexcept>

#include "ai_notes/ai_generation_error.hpp"
#include "ai_notes/api_key_commands.hpp"
#include "ai_notes/reply_body_text.hpp"
#include "ai_notes/reply_parsing.hpp"
#include "ai_notes/summary_prompt.hpp"
#include "core/strict_json.hpp"
#include "net/http_reason_phrase.hpp"

namespace reelhold {
namespace {

using Json = nlohmann::ordered_json;

// Our own words: the key itself is never repeated.
constexpr const char* kUnsendableKey =
    "the API key holds characters that cannot be sent in a header";

AppError no_text() { return ai_generation_error("The AI response had no text."); }

// The checks run in this order: an object, then no refusal, then a content array, then the first
// text element.
AISummary summary_from_content(const Json& value) {
    if (!value.is_object()) throw no_text();
    const auto stop = value.find("stop_reason");
    // A refusal wins even when content holds text.
    if (stop != value.end() && stop->is_string() && stop->get<std::string>() == "refusal") {
        throw ai_generation_error("AI notes aren't available for this content.");
    }
    const auto content = value.find("content");
    if (content == value.end() || !content->is_array()) throw no_text();
    for (const Json& element : *content) {
        // Non-object elements and elements of another type are skipped, so a text element after
        // them still counts.
        if (!element.is_object()) continue;
        const auto type = element.find("type");
        if (type == element.end() || !type->is_string() || type->get<std::string>() != "text") {
            continue;
        }
        // The first text element decides.
        const auto text = element.find("text");
        // If the first text element has no string text, the call fails: later text elements are
        // never consulted.
        if (text == element.end() || !text->is_string()) throw no_text();
        return parse_summary_reply_text(text->get<std::string>());
    }
    throw no_text();
}

}  // namespace

bool is_sendable_header_value(std::string_view value) {
    // Bytes are read as unsigned char, so UTF-8 bytes of 0x80 and up pass. "ab\tc" is true and
    // "ab\nc" is false.
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

HttpHeaders messages_request_headers(const std::string& key) {
    return {{"x-api-key", key},
            {"anthropic-version", ANTHROPIC_API_VERSION},
            {"content-type", "application/json"}};
}

std::string messages_request_body(std::string_view transcript) {
    Json message = Json::object();
    message["role"] = "user";
    message["content"] = summary_user_prompt(transcript);
    Json body = Json::object();
    body["model"] = AI_MODEL_ID;
    body["max_tokens"] = AI_MAX_TOKENS;
    body["messages"] = Json::array({std::move(message)});
    body["system"] = SUMMARY_SYSTEM_PROMPT;
    return dump_json(body);
}

AISummary summary_from_messages_reply(const PostReply& reply) {
    // The status is checked before body_failure, so an error status with a broken body still
    // reports its status, with empty body text.
    if (reply.status < 200 || reply.status > 299) {
        // A body that broke off counts as no body.
        std::string body =
            reply.body_failure ? std::string() : decode_body_text(reply.body, reply.content_type);
        throw ai_generation_error("Anthropic API error (" +
                                  status_with_reason_phrase(reply.status) +
                                  "): " + shorten_text(std::move(body), kMaxErrorBodyChars));
    }
    if (reply.body_failure) throw network_error(reply.body_failure->what());
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
    Json value = Json::parse(reply.body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) throw network_error("the reply could not be decoded as JSON");
    return summary_from_content(value);
}

// Arguments are built in named locals before they are awaited: see the README's note on g++ 12
// and temporaries inside co_await.
asio::awaitable<AISummary> summarize_with_own_key(Runtime& runtime, SecretStore& secrets,
                                                  NotesEndpoints endpoints,
                                                  std::string transcript) {
    std::string key = co_await read_api_key(runtime, secrets);
    // Checked before any header or request is built.
    if (!is_sendable_header_value(key)) throw network_error(kUnsendableKey);

    HttpHeaders headers = messages_request_headers(key);
    std::string body = messages_request_body(transcript);
    NetOptions options;
    options.connect_timeout = kMessagesConnectTimeout;
    // The head may take as long as writing the whole reply; the body then must keep moving.
    options.head_timeout = endpoints.messages_head_timeout;
    options.stall_timeout = endpoints.messages_stall_timeout;
    // With no redirects, the key can only go to messages_url.
    options.follow_redirects = false;
    options.ca_file = endpoints.ca_file;
    std::string url = endpoints.messages_url;

    PostReply reply;
    try {
        reply = co_await https_post_json(runtime, std::move(url), std::move(headers),
                                         std::move(body), std::move(options));
    } catch (const NetError& e) {
        throw network_error(e.what());
    } catch (const std::invalid_argument&) {
        throw network_error(kUnsendableKey);
    }
    co_return summary_from_messages_reply(reply);
}

}  // namespace reelhold
