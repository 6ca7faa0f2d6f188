// The tray icon: the application's icon with no title, tooltip or menu; nothing handles its
// events. The indicator service reads icons from files, so the drawn icon is written once into
// the user's runtime folder.
#pragma once

#include <string>

#include "shell/gobject_ptr.hpp"

typedef struct _AppIndicator AppIndicator;

namespace reelhold {

class TrayIcon {
  public:
    explicit TrayIcon(const std::string& identifier);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

  private:
    GObjectPtr<AppIndicator> indicator_;  // none when the icon file could not be written
};

}  // namespace reelhold
