#include "shell/instance_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

namespace reelhold {

InstanceLock::InstanceLock(const std::string& identifier, std::string folder) {
    if (folder.empty()) folder = g_get_user_runtime_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    lock_path_ = folder + "/" + identifier + ".lock";
    socket_path_ = folder + "/" + identifier + ".socket";
    int fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd == -1) return;  // no lock can be kept here: run as the only instance we know of
    if (::flock(fd, LOCK_EX | LOCK_NB) == -1) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

InstanceLock::~InstanceLock() {
    if (service_) {
        g_socket_service_stop(service_);
        g_socket_listener_close(G_SOCKET_LISTENER(service_));
        g_object_unref(service_);
        ::unlink(socket_path_.c_str());
    }
    if (fd_ != -1) ::close(fd_);
}

bool InstanceLock::hand_over(const std::vector<std::string>& args, const std::string& cwd) const {
    GSocketClient* client = g_socket_client_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
    GSocketConnection* connection =
        g_socket_client_connect(client, G_SOCKET_CONNECTABLE(address), nullptr, nullptr);
    g_object_unref(address);
    g_object_unref(client);
    if (!connection) return false;
    // The working folder, then each argument, each ended by a NUL byte.
    std::string message = cwd + '\0';
    for (const std::string& a : args) message += a + '\0';
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    gboolean sent =
        g_output_stream_write_all(out, message.data(), message.size(), nullptr, nullptr, nullptr);
    g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
    g_object_unref(connection);
    return sent;
}

void InstanceLock::listen(OnLaunch on_launch) {
    if (!acquired() || service_) return;
    on_launch_ = std::move(on_launch);
    ::unlink(socket_path_.c_str());  // left by an instance that did not end cleanly
    GSocketAddress* address = g_unix_socket_address_new(socket_path_.c_str());
    service_ = g_socket_service_new();
    gboolean added =
        g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, nullptr);
    g_object_unref(address);
    if (!added) {
        g_object_unref(service_);
        service_ = nullptr;
        return;
    }
    g_signal_connect(service_, "incoming", G_CALLBACK(&InstanceLock::on_incoming), this);
    g_socket_service_start(service_);
}

namespace {

struct Reading {
    InstanceLock::OnLaunch* on_launch;
    GSocketConnection* connection;
    std::string data;
    char buffer[4096];
};

constexpr size_t kMaxHandOver = 64 * 1024;

void read_more(Reading* reading);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* reading = static_cast<Reading*>(data);
    gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    if (n > 0 && reading->data.size() < kMaxHandOver) {
        reading->data.append(reading->buffer, static_cast<size_t>(n));
        read_more(reading);
        return;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < reading->data.size(); ++i) {
        if (reading->data[i] == '\0') {
            parts.push_back(reading->data.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string cwd = parts.empty() ? std::string() : parts.front();
    if (!parts.empty()) parts.erase(parts.begin());
    (*reading->on_launch)(std::move(parts), std::move(cwd));
    g_io_stream_close(G_IO_STREAM(reading->connection), nullptr, nullptr);
    g_object_unref(reading->connection);
    delete reading;
}

void read_more(Reading* reading) {
    GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(reading->connection));
    g_input_stream_read_async(in, reading->buffer, sizeof reading->buffer, G_PRIORITY_DEFAULT,
                              nullptr, on_read, reading);
}

}  // namespace

gboolean InstanceLock::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                   gpointer data) {
    auto* self = static_cast<InstanceLock*>(data);
    auto* reading =
        new Reading{&self->on_launch_, G_SOCKET_CONNECTION(g_object_ref(connection)), {}, {}};
    read_more(reading);
    return TRUE;
}

}  // namespace reelhold
