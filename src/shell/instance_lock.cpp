/*
 * Keeps one running instance per identifier. The constructor takes an exclusive, non-blocking
 * flock on a lock file, and the holder then listens on a Unix socket beside it. A later launch
 * that fails to get the lock calls hand_over, which writes its working folder and arguments as
 * NUL-ended strings. The holder reads each connection asynchronously and passes the parsed result
 * to the OnLaunch callback. The lock lasts as long as the file descriptor stays open.
 */
#include "shell/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace reelhold {

InstanceLock::InstanceLock(const std::string& identifier, std::string folder) {
    if (folder.empty()) folder = g_get_user_runtime_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    lock_path_ = folder + "/" + identifier + ".lock";
    socket_path_ = folder + "/" + identifier + ".socket";
    // O_CLOEXEC keeps the descriptor out of programs this process starts, so none of them can go
    // on holding the lock.
    int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd == -1) return;  // no lock can be kept here: run as the only instance we know of
    // Another process holding the lock makes this fail at once; fd_ stays -1 and acquired() is
    // false.
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    // Only the instance that listened removes the socket file.
    if (service_) {
        g_socket_service_stop(service_.get());
        g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
        ::unlink(socket_path_.c_str());
    }
    if (fd_ != -1) ::close(fd_);
}

bool InstanceLock::hand_over(const std::vector<std::string>& args, const std::string& cwd) const {
    GObjectPtr<GSocketClient> client(g_socket_client_new());
    GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
    GObjectPtr<GSocketConnection> connection(g_socket_client_connect(
        client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr));
    if (!connection) return false;
    // The working folder, then each argument, each ended by a NUL byte.
    std::string message = cwd + '\0';
    // For cwd /home/u with arguments a and b, the message is /home/u, a and b, each followed by a
    // NUL byte; on_read splits it back into those three pieces.
    for (const std::string& a : args) message += a + '\0';
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
    gboolean sent =
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
    // Closing ends the stream, which the holder's read takes as the end of the message.
    g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
    return sent;
}

void InstanceLock::listen(OnLaunch on_launch) {
    // A second call, or a call without the lock, does nothing.
    if (!acquired() || service_) return;
    on_launch_ = std::move(on_launch);
    ::unlink(socket_path_.c_str());  // left by an instance that did not end cleanly
    GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
    GObjectPtr<GSocketService> service(g_socket_service_new());
    // If binding fails, nothing listens and hand_over from later launches returns false.
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                       nullptr, nullptr)) {
        return;
    }
    service_ = std::move(service);
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(&InstanceLock::on_incoming), this);
    g_socket_service_start(service_.get());
}

namespace {

// One later launch being read; owned by the read in flight (the callback's user data).
struct Reading {
    // Points at the lock's own callback, so it is valid only while the InstanceLock lives.
    InstanceLock::OnLaunch* on_launch;
    GObjectPtr<GSocketConnection> connection;
    std::string data;
    char buffer[4096];
};

// Reading goes on only while fewer than this many bytes are kept, so one message holds just under
// 64 KiB plus one 4096-byte chunk.
constexpr size_t kMaxHandOver = 64 * 1024;

void read_more(std::unique_ptr<Reading> reading);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reading> reading(static_cast<Reading*>(data));
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    // End of input (0), an error (-1) or reaching the limit ends the reading; a chunk read after
    // the limit is reached is dropped.
    if (n > 0 && reading->data.size() < kMaxHandOver) {
        reading->data.append(reading->buffer, static_cast<size_t>(n));
        read_more(std::move(reading));
        return;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Only NUL-ended pieces become parts, and bytes after the last NUL are dropped; an empty
    // message gives an empty cwd and no arguments.
    for (size_t i = 0; i < reading->data.size(); ++i) {
        if (reading->data[i] == '\0') {
            parts.push_back(reading->data.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string cwd = parts.empty() ? std::string() : parts.front();
    if (!parts.empty()) parts.erase(parts.begin());
    (*reading->on_launch)(std::move(parts), std::move(cwd));
    g_io_stream_close(G_IO_STREAM(reading->connection.get()), nullptr, nullptr);
}

void read_more(std::unique_ptr<Reading> reading) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection.get()));
    char* buffer = reading->buffer;  // read before the release: arguments have no set order
    g_input_stream_read_async(in, buffer, sizeof reading->buffer, G_PRIORITY_DEFAULT, nullptr,
                              on_read, reading.release());
}

}  // namespace

gboolean InstanceLock::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                   gpointer data) {
    // Returning TRUE marks the connection as handled, so no later incoming handler runs for it.
    auto* self = static_cast<InstanceLock*>(data);
    // The service lets go of the connection when this returns; the read keeps its own reference.
    read_more(
        std::unique_ptr<Reading>(new Reading{&self->on_launch_, take_ref(connection), {}, {}}));
    return TRUE;
}

}  // namespace reelhold
