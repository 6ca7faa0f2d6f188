/*
 * Draws the application icon at 512 pixels and saves it as "tray-icon.png" in a folder named after
 * the identifier under the user's runtime folder. It then points a new indicator at that folder by
 * icon name and makes it active; when the save fails, no indicator is made.
 */
#include "shell/tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "shell/app_icon.hpp"

namespace reelhold {

TrayIcon::TrayIcon(const std::string& identifier) {
    const std::string folder = std::string(g_get_user_runtime_dir()) + "/" + identifier;
    const std::string name = "tray-icon";
    std::error_code ec;
    // A failure to create the folder is ignored here and shows up as the save below failing.
    std::filesystem::create_directories(folder, ec);
    const std::string file = folder + "/" + name + ".png";
    if (!gdk_pixbuf_save(draw_app_icon(512).get(), file.c_str(), "png", nullptr, nullptr)) {
        return;  // no icon file, no tray icon; the window is enough
    }
    indicator_.reset(app_indicator_new_with_path(identifier.c_str(), name.c_str(),
                                                 APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                 folder.c_str()));
    app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_ACTIVE);
}

}  // namespace reelhold
