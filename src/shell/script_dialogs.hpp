// The page's alert and confirm dialogs as the application's own GTK message dialogs: titled
// with the application's name, modal to its window, answered without blocking the main loop.
// Main thread only.
#pragma once

#include <string>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitScriptDialog WebKitScriptDialog;

namespace reelhold {

// Shows `request` over `parent` when it is an alert or a confirm and answers it once the user
// has; true then. False for the other kinds, which are left to the web view.
bool show_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* request);

}  // namespace reelhold
