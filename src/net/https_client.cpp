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
                    std::string(what) + ": " + std::generic_category().message(error));
}

// The download's file: opened at the first byte of a 2xx body, removed again unless the download
// commits it, so every way out of a failed transfer (an exception from curl, the sink or the
// progress callback) leaves no partial file.
class DestinationFile {
  public:
    explicit DestinationFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~DestinationFile() { discard(); }
    DestinationFile(const DestinationFile&) = delete;
    DestinationFile& operator=(const DestinationFile&) = delete;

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

    void open() {
        if (file_ || committed_) return;
        file_.reset(std::fopen(path_.c_str(), "wbe"));  // "e": close-on-exec
        if (!file_) throw file_error("the download's file could not be created", errno);
        opened_ = true;
    }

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

FileDownload get_to_file(const std::string& url, const std::filesystem::path& destination,
                         const NetOptions& options, const DownloadProgress& progress) {
    CurlEasy easy(url, options);
    DestinationFile file(destination);
    Sha256 digest;
    std::uint64_t written = 0;
    easy.perform([&](std::string_view chunk) {
        // Only a 2xx body is content; any other answer's body (an error page, the body of a
        // redirect) is dropped.
        if (!is_success(easy.status())) return;
        file.write(chunk);
        digest.update(chunk);
        written += chunk.size();
        if (progress) progress(written, easy.content_length());
    });
    const int status = easy.status();
    if (!is_success(status)) return FileDownload{status, 0, {}};
    file.commit();
    return FileDownload{status, written, digest.finish_hex()};
}

PostReply post_json(const std::string& url, const HttpHeaders& headers, std::string body,
                    NetOptions options) {
    options.follow_redirects = false;
    CurlEasy easy(url, options);
    easy.set_json_post(std::move(body), headers);
    PostReply reply;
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

// Each coroutine builds its work in a named local before awaiting it: see the README's note on
// g++ 12 and temporaries inside co_await.
asio::awaitable<FileDownload> https_get_to_file(Runtime& runtime, std::string url,
                                                std::filesystem::path destination,
                                                NetOptions options, DownloadProgress progress) {
    auto work = [url = std::move(url), destination = std::move(destination),
                 options = std::move(options), progress = std::move(progress)]() {
        return get_to_file(url, destination, options, progress);
    };
    FileDownload result = co_await run_blocking(runtime, std::move(work));
    co_return result;
}

asio::awaitable<PostReply> https_post_json(Runtime& runtime, std::string url, HttpHeaders headers,
                                           std::string body, NetOptions options) {
    auto work = [url = std::move(url), headers = std::move(headers), body = std::move(body),
                 options = std::move(options)]() mutable {
        return post_json(url, headers, std::move(body), std::move(options));
    };
    PostReply result = co_await run_blocking(runtime, std::move(work));
    co_return result;
}

}  // namespace reelhold
