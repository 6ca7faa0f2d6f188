/*
 * Opens a path with its default application, or reveals it by asking the session bus's
 * FileManager1 service to show it selected, falling back to opening its folder. Both operations
 * first turn the filesystem path into a file URI, and failures surface as std::runtime_error.
 */
#include "shell/gio_opener.hpp"

#include <gio/gio.h>

#include <stdexcept>
#include <string>

namespace reelhold {

namespace {

std::string file_uri(const std::filesystem::path& path) {
    // GLib turns only absolute paths into URIs, so a relative path ends in the exception; no
    // GError is asked for, hence the fixed message.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) throw std::runtime_error("not a local path: " + path.string());
    std::string out = uri;
    g_free(uri);
    return out;
}

void launch_default(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        // The message is copied into a std::string before the error is freed.
        std::string text = error ? error->message : "cannot open " + uri;
        g_clear_error(&error);
        throw std::runtime_error(text);
    }
}

bool show_in_file_manager(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_clear_error(&error);
        return false;
    }
    const gchar* items[] = {uri.c_str(), nullptr};
    // ShowItems takes the list of URIs and a startup id, left empty here; the call waits at most
    // 5000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    // No reply, whether from a missing service, an error or the timeout, sends reveal_path to its
    // fallback.
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

}  // namespace

void GioOpener::open_path(const std::filesystem::path& path) { launch_default(file_uri(path)); }

void GioOpener::reveal_path(const std::filesystem::path& path) {
    if (show_in_file_manager(file_uri(path))) return;
    // For /home/u/a.mkv the folder opened is /home/u.
    std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : path;
    launch_default(file_uri(folder));
}

}  // namespace reelhold
