/*
 * Opens a path with the default application for its type, or reveals it in the file manager, both
 * through GIO on a file URI built by uri_for. Opening checks with stat that the path exists first.
 * Revealing asks the session bus's FileManager1 service to show the item, waiting up to the
 * timeout, and opens the parent folder when that fails.
 */
#include "platform/linux/gio_opener.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace reelhold {
namespace {

// Long enough for a file manager that has to start first.
constexpr int kRevealTimeoutMs = 10000;

std::string uri_for(const std::filesystem::path& path) {
    g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
    // The URI is freed when the function returns, after it has been copied into the returned
    // string.
    g_autofree char* uri = g_file_get_uri(file);
    return uri;
}

void launch_default_for(const std::filesystem::path& path) {
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri_for(path).c_str(), nullptr, &error)) {
        // GIO may fail without filling `error`, so a fixed text stands in.
        throw std::runtime_error(error ? error->message : "no application could open it");
    }
}

}  // namespace

void GioOpener::open_path(const std::filesystem::path& path) {
    struct stat status {};
    // Checking first gives a missing path the system's text rather than GIO's.
    if (::stat(path.c_str(), &status) != 0) throw std::runtime_error(std::strerror(errno));
    launch_default_for(path);
}

void GioOpener::reveal_path(const std::filesystem::path& path) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        std::string uri = uri_for(path);
        const char* uris[] = {uri.c_str(), nullptr};
        g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs, nullptr, nullptr);
        // Any reply counts as shown. A failed bus connection, a call error or a timeout all fall
        // through to opening the folder.
        if (reply) return;
    }
    // A path with no parent component is handed to the default application as it is.
    launch_default_for(path.has_parent_path() ? path.parent_path() : path);
}

}  // namespace reelhold
