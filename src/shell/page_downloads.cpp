#include "shell/page_downloads.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <system_error>

#include "shell/download_names.hpp"
#include "shell/gobject_ptr.hpp"

namespace reelhold {

namespace {

// The folder rides on the download itself, so a download that outlives the window still knows it.
constexpr const char* kFolderKey = "reelhold-download-folder";

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
    const std::filesystem::path folder(
        static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFolderKey)));
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        g_warning("cannot create the downloads folder %s: %s", folder.c_str(),
                  error.message().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    // Picked now, when the file is about to be created; should the name be taken in between,
    // the download fails rather than replacing the other file.
    const std::filesystem::path target =
        free_download_path(folder, sanitize_download_name(suggested ? suggested : ""));
    GCharPtr uri(g_filename_to_uri(target.c_str(), nullptr, nullptr));
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

void on_failed(WebKitDownload* download, GError* error, gpointer) {
    const char* destination = webkit_download_get_destination(download);
    g_warning("download to %s failed: %s", destination ? destination : "(no destination)",
              error ? error->message : "unknown error");
}

}  // namespace

std::optional<std::filesystem::path> user_download_folder(const Dirs& dirs) {
    if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg && *xdg) {
        return std::filesystem::path(xdg);
    }
    try {
        return dirs.home() / "Downloads";
    } catch (const DirsError&) {
        return std::nullopt;
    }
}

void save_download_into(WebKitDownload* download, const std::filesystem::path& folder) {
    g_object_set_data_full(G_OBJECT(download), kFolderKey, g_strdup(folder.c_str()), g_free);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), nullptr);
}

}  // namespace reelhold
