#include "shell/script_dialogs.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gobject_ptr.hpp"

namespace reelhold {

namespace {

using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, FreedBy<webkit_script_dialog_unref>>;

// The response handler holds a reference to the request, released with the handler when the GTK
// dialog goes. A dialog destroyed unanswered (with the window) thus still ends the page's wait:
// dropping the last reference closes the request.
void release_request(gpointer request, GClosure*) {
    ScriptDialogPtr(static_cast<WebKitScriptDialog*>(request));
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<WebKitScriptDialog*>(data);
    if (webkit_script_dialog_get_dialog_type(request) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(request, response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(request);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

bool show_script_dialog(GtkWindow* parent, const std::string& title, WebKitScriptDialog* request) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(request);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
    const bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    const char* message = webkit_script_dialog_get_message(request);
    // GTK keeps the dialog in its list of windows until it is destroyed.
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
        confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s", message ? message : "");
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                          webkit_script_dialog_ref(request), release_request, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
    return true;
}

}  // namespace reelhold
