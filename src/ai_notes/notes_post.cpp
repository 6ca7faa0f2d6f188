#include "ai_notes/notes_post.hpp"

#include "net/curl_easy.hpp"

namespace reelhold {
namespace {

NotesReply post(const std::string& url, const HttpHeaders& headers, std::string body,
                NetOptions options) {
    options.follow_redirects = false;
    CurlEasy easy(url, options);
    easy.set_json_post(std::move(body), headers);
    NotesReply reply;
    try {
        easy.perform([&](std::string_view chunk) { reply.body.append(chunk); });
    } catch (const NetError& e) {
        // The status is known once the reply's status line has been read.
        if (easy.status() == 0) throw;
        reply.body_failure = e;
    }
    reply.status = easy.status();
    reply.content_type = easy.content_type();
    return reply;
}

}  // namespace

// The work is built in a named local before it is awaited: see the README's note on g++ 12 and
// temporaries inside co_await.
asio::awaitable<NotesReply> post_notes_request(Runtime& runtime, std::string url,
                                               HttpHeaders headers, std::string body,
                                               NetOptions options) {
    auto work = [url = std::move(url), headers = std::move(headers), body = std::move(body),
                 options = std::move(options)]() mutable {
        return post(url, headers, std::move(body), std::move(options));
    };
    NotesReply reply = co_await run_blocking(runtime, std::move(work));
    co_return reply;
}

}  // namespace reelhold
