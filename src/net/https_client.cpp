#include "net/https_client.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "core/quiet_removal.hpp"
#include "net/curl_easy.hpp"
#include "net/sha256.hpp"

namespace reelhold {
namespace {

bool is_success(int status) { return status >= 200 && status < 300; }

NetError file_error(const char* what, int error) {
    // The path stays out of the text like the address does: the caller knows it.
    return NetError(NetErrorKind::File,
                    std::string(what) + ": " + std::generic_category().message(error),
                    std::error_code(error, std::generic_category()));
}

// The download's file: opened when a 2xx head arrives, removed again unless the download
// commits it, so every way out of a failed transfer (an exception from curl, the sink or the
// progress callback) leaves no partial file.
class DestinationFile {
  public:
    explicit DestinationFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~DestinationFile() { discard(); }
    DestinationFile(const DestinationFile&) = delete;
    DestinationFile& operator=(const DestinationFile&) = delete;

    // Creates (or truncates) the file; harmless when it is already open.
    void open() {
        if (file_ || committed_) return;
        file_.reset(std::fopen(path_.c_str(), "wbe"));  // "e": close-on-exec
        if (!file_) throw file_error("the download's file could not be created", errno);
        opened_ = true;
    }

    void write(std::string_view bytes) {
        open();
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
            throw file_error("the downloaded data could not be written", errno);
        }
    }

    // Creates the file when the body was empty; throws when the last bytes cannot be flushed.
    void commit() {
        open();
        std::FILE* file = file_.release();
        if (std::fclose(file) != 0) {
            const int error = errno;
            remove_ignoring_failure(path_);
            throw file_error("the downloaded data could not be written", error);
        }
        committed_ = true;
    }

  private:
    struct FileClose {
        void operator()(std::FILE* file) const noexcept { std::fclose(file); }
    };

    void discard() noexcept {
        if (!opened_ || committed_) return;
        file_.reset();
        remove_ignoring_failure(path_);
    }

    std::filesystem::path path_;
    std::unique_ptr<std::FILE, FileClose> file_;
    bool opened_ = false;
    bool committed_ = false;
};

asio::awaitable<FileDownload> get_to_file(std::string url, std::filesystem::path destination,
                                          NetOptions options, DownloadProgress progress) {
    CurlEasy easy(url, options);
    DestinationFile file(std::move(destination));
    Sha256 digest;
    std::uint64_t written = 0;
    CurlEasy::HeadSink on_head = [&](int status) {
        // Only a 2xx body is content; any other answer's body (an error page, the body of a
        // redirect) is dropped.
        if (!is_success(status)) return;
        file.open();
        if (progress) progress(0, easy.content_length());
    };
    CurlEasy::Sink on_piece = [&](std::string_view chunk) {
        if (!is_success(easy.status())) return;
        file.write(chunk);
        digest.update(chunk);
        written += chunk.size();
        if (progress) progress(written, easy.content_length());
    };
    co_await easy.perform(std::move(on_piece), std::move(on_head));
    const int status = easy.status();
    if (!is_success(status)) co_return FileDownload{status, 0, {}};
    file.commit();
    co_return FileDownload{status, written, digest.finish_hex()};
}

asio::awaitable<PostReply> post_json(std::string url, HttpHeaders headers, std::string body,
                                     NetOptions options) {
    options.follow_redirects = false;
    CurlEasy easy(url, options);
    easy.set_json_post(std::move(body), headers);
    PostReply reply;
    CurlEasy::Sink on_piece = [&](std::string_view chunk) { reply.body.append(chunk); };
    std::optional<NetError> failure;
    try {
        co_await easy.perform(std::move(on_piece));
    } catch (const NetError& e) {
        failure = e;
    }
    if (failure) {
        // The status is known once the reply's status line has been read.
        if (easy.status() == 0) throw *failure;
        reply.body_failure = std::move(failure);
    }
    reply.status = easy.status();
    reply.content_type = easy.content_type();
    co_return reply;
}

}  // namespace

// The transfers run on the caller's executor and hold no thread while they wait. Arguments are
// moved from named locals into each co_await: see the README's note on g++ 12 and temporaries.
asio::awaitable<FileDownload> https_get_to_file(Runtime&, std::string url,
                                                std::filesystem::path destination,
                                                NetOptions options, DownloadProgress progress) {
    FileDownload result = co_await get_to_file(std::move(url), std::move(destination),
                                               std::move(options), std::move(progress));
    co_return result;
}

asio::awaitable<PostReply> https_post_json(Runtime&, std::string url, HttpHeaders headers,
                                           std::string body, NetOptions options) {
    PostReply result =
        co_await post_json(std::move(url), std::move(headers), std::move(body), std::move(options));
    co_return result;
}

}  // namespace reelhold
