// Servers on 127.0.0.1 for the HTTPS client's tests, each on a port of its own chosen by the
// system:
// - HttpsTestServer: cpp-httplib's TLS server with the routes a test adds. Handlers that hold a
//   connection open (a stall, a trickle) poll closing() so the server can stop.
// - RecordingHttpsServer: answers exactly one request with a fixed answer and keeps the request's
//   raw bytes, header lines in the order they came, which cpp-httplib's parsed headers lose.
// - ListeningSocket: a port that accepts connections into its backlog and never answers.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "integration/net/test_pki.hpp"

namespace reelhold::testing {

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// A TCP socket bound to 127.0.0.1 on a free port, listening when `listen_backlog` is given.
inline Fd bound_loopback_socket(int* port, std::optional<int> listen_backlog) {
    Fd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket.get() < 0 ||
        ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        (listen_backlog && ::listen(socket.get(), *listen_backlog) != 0) ||
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        throw std::runtime_error("cannot bind a loopback socket");
    }
    *port = ntohs(address.sin_port);
    return socket;
}

// A port on which nothing listens: bound once to learn a free number, then released.
inline int closed_loopback_port() {
    int port = 0;
    bound_loopback_socket(&port, std::nullopt);
    return port;
}

class ListeningSocket {
  public:
    ListeningSocket() : socket_(bound_loopback_socket(&port_, 8)) {}
    int port() const { return port_; }

  private:
    int port_ = 0;
    Fd socket_;
};

inline std::string loopback_url(int port, const std::string& path) {
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

class HttpsTestServer {
  public:
    explicit HttpsTestServer(const KeyAndCertificate& identity)
        : server_(identity.cert.get(), identity.key.get()) {
        if (!server_.is_valid()) throw std::runtime_error("cannot set up the TLS server");
    }
    ~HttpsTestServer() {
        closing_ = true;
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    httplib::SSLServer& routes() { return server_; }

    void start() {
        port_ = server_.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) throw std::runtime_error("cannot bind the TLS server");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    int port() const { return port_; }
    std::string url(const std::string& path) const { return loopback_url(port_, path); }
    bool closing() const { return closing_; }

    // Sleeps until the server stops, at most `limit`: a handler that holds its connection open
    // never outlives its test.
    void hold(std::chrono::milliseconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!closing_ && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    httplib::SSLServer server_;
    std::thread thread_;
    std::atomic<bool> closing_{false};
    int port_ = 0;
};

struct RecordedRequest {
    std::string head;  // request line and header lines, up to the blank line
    std::string body;
};

class RecordingHttpsServer {
  public:
    RecordingHttpsServer(const KeyAndCertificate& identity, std::string answer)
        : listener_(bound_loopback_socket(&port_, 1)), context_(SSL_CTX_new(TLS_server_method())) {
        if (!context_ || SSL_CTX_use_certificate(context_.get(), identity.cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(context_.get(), identity.key.get()) != 1) {
            throw std::runtime_error("cannot set up the recording server");
        }
        recorded_ = std::async(std::launch::async,
                               [this, answer = std::move(answer)] { return serve_once(answer); });
    }

    std::string url(const std::string& path) const { return loopback_url(port_, path); }

    // The request, once the answer has been sent (or empty after ten seconds without one).
    RecordedRequest request() { return recorded_.get(); }

  private:
    struct ContextFree {
        void operator()(SSL_CTX* context) const noexcept { SSL_CTX_free(context); }
    };
    struct SslFree {
        void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
    };

    RecordedRequest serve_once(const std::string& answer) {
        pollfd waiting{listener_.get(), POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1) return {};
        Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.get() < 0) return {};
        timeval limit{10, 0};
        ::setsockopt(connection.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::unique_ptr<SSL, SslFree> ssl(SSL_new(context_.get()));
        SSL_set_fd(ssl.get(), connection.get());
        if (SSL_accept(ssl.get()) != 1) return {};

        std::string received;
        std::size_t head_end = std::string::npos;
        std::size_t body_size = 0;
        char buffer[65536];
        while (head_end == std::string::npos || received.size() < head_end + 4 + body_size) {
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n <= 0) return {};
            received.append(buffer, static_cast<std::size_t>(n));
            if (head_end == std::string::npos) {
                head_end = received.find("\r\n\r\n");
                if (head_end != std::string::npos)
                    body_size = content_length(received.substr(0, head_end));
            }
        }
        SSL_write(ssl.get(), answer.data(), static_cast<int>(answer.size()));
        SSL_shutdown(ssl.get());
        return RecordedRequest{received.substr(0, head_end), received.substr(head_end + 4)};
    }

    static std::size_t content_length(const std::string& head) {
        std::string lower;
        for (char c : head)
            lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        const auto at = lower.find("\r\ncontent-length:");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 17));
    }

    int port_ = 0;
    Fd listener_;
    std::unique_ptr<SSL_CTX, ContextFree> context_;
    std::future<RecordedRequest> recorded_;
};

}  // namespace reelhold::testing
