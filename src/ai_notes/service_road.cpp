/*
 * Asks the hosted service for AI notes and turns its answer into an AISummary or a user-facing
 * error. summarize_with_service measures the transcript in UTF-16 units, builds the JSON body with
 * service_request_body, and posts it through https_post_json using the endpoints' time limit and
 * authorities. It then passes the status and the parsed reply to summary_from_service_reply, which
 * either returns the notes or maps the status and error code to an AppError. Nothing is sent when
 * the transcript is over the limit. The counting helpers skip UTF-8 continuation bytes, so they
 * expect well-formed UTF-8.
 */
#include "ai_notes/service_road.hpp"

#include "ai_notes/ai_generation_error.hpp"
#include "core/strict_json.hpp"
#include "net/https_client.hpp"

namespace reelhold {
namespace {

// A byte of the form 10xxxxxx continues a UTF-8 sequence; every other byte starts a character.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

AppError too_long() { return ai_generation_error("This transcript is too long for AI notes."); }

}  // namespace

// Counts one unit for each lead byte and two for a lead byte of 0xF0 or more: "a€😀" is 1+3+4 bytes
// and counts 1+1+2 = 4 units.
std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (char byte : text) {
        if (is_continuation(byte)) continue;
        // A four-byte sequence is a character above U+FFFF: a surrogate pair in UTF-16.
        units += static_cast<unsigned char>(byte) >= 0xF0 ? 2 : 1;
    }
    return units;
}

// Cuts at the lead byte of character number max_chars+1, so a multi-byte character is never split;
// max_chars 0 gives an empty view, and shorter text comes back whole.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        if (chars == max_chars) return text.substr(0, i);
        ++chars;
    }
    return text;
}

std::string service_request_body(std::string_view transcript,
                                 const std::optional<std::string>& title) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["app"] = "desktop";
    // An absent title is sent as an empty string, not left out of the object.
    body["title"] = std::string(first_chars(title.value_or(""), AI_NOTES_TITLE_MAX_CHARS));
    body["transcript"] = std::string(transcript);
    return dump_json(body);
}

AISummary summary_from_service_reply(int status, const std::optional<SummarizeReply>& reply) {
    if (reply && status == 200 && reply->summary) return *reply->summary;
    // An empty optional never equals a code, so an unreadable reply is judged by its status alone;
    // a 200 without a summary falls through to the last row.
    const std::optional<std::string> code = reply ? reply->error : std::nullopt;
    // Either the status or the code is enough: a 500 carrying RATE_LIMITED still reads as rate
    // limiting.
    if (status == 429 || code == "RATE_LIMITED") {
        throw ai_generation_error(
            "Too many AI requests right now. Please wait a minute and try again.");
    }
    if (status == 413 || code == "TOO_LONG") throw too_long();
    if (status == 422 || code == "REFUSED") {
        throw ai_generation_error("AI notes aren't available for this content.");
    }
    // Only this row shows the service's own message text; a 400 without one gets the generic
    // wording.
    if (status == 400) {
        if (reply && reply->message) throw ai_generation_error(*reply->message);
        throw ai_generation_error("The transcript couldn't be summarized.");
    }
    throw ai_generation_error("The AI notes service had a problem. Please try again in a moment.");
}

// Arguments are built in named locals before they are awaited: see the README's note on g++ 12
// and temporaries inside co_await.
asio::awaitable<AISummary> summarize_with_service(Runtime& runtime, NotesEndpoints endpoints,
                                                  std::string transcript,
                                                  std::optional<std::string> title) {
    // Checked before the body is built: a transcript of 300,001 emoji is 600,002 units and is
    // refused without a request.
    if (utf16_length(transcript) > AI_NOTES_MAX_UTF16_UNITS) throw too_long();

    std::string body = service_request_body(transcript, title);
    std::string url = endpoints.service_base + "/extSummarize";
    HttpHeaders headers{{"content-type", "application/json"}};
    NetOptions options;
    options.total_timeout = endpoints.service_timeout;
    options.follow_redirects = false;
    options.ca_file = endpoints.ca_file;

    PostReply reply;
    try {
        reply = co_await https_post_json(runtime, std::move(url), std::move(headers),
                                         std::move(body), std::move(options));
    } catch (const NetError&) {
        // Any NetError, including the time limit running out before a reply head, becomes a
        // Network error, and no status is looked at.
        throw network_error("Couldn't reach the AI notes service. Check your internet connection.");
    }
    // A body cut short (the time limit can run out there too) is no readable reply.
    std::optional<SummarizeReply> read;
    if (!reply.body_failure) read = read_summarize_reply(reply.body);
    co_return summary_from_service_reply(reply.status, read);
}

}  // namespace reelhold
