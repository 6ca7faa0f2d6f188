/*
 * Shows a native folder chooser on the main thread and reports the chosen folder, or nothing, to
 * the caller's callback. pick_folder hops to the main thread, builds a Pick holding the dialog and
 * the callback, and hands the Pick to the response signal as user data. on_response takes the Pick
 * back, so the Pick and the dialog are freed after that one answer.
 */
#include "shell/gtk_folder_picker.hpp"

#include <memory>

#include "shell/gobject_ptr.hpp"
#include "shell/main_thread.hpp"

namespace reelhold {

namespace {

using Done = std::function<void(std::optional<std::filesystem::path>)>;

// A dialog on screen and whom to tell: lives from the dialog's creation to its one response.
struct Pick {
    GObjectPtr<GtkFileChooserNative> dialog;
    Done done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    // Retaking ownership frees the Pick, and our reference to the dialog with it, when this
    // returns, after done has run.
    std::unique_ptr<Pick> pick(static_cast<Pick*>(data));
    std::optional<std::filesystem::path> chosen;
    // Cancel, closing the dialog or any other response gives an empty optional; so does an
    // accepted choice that has no local file name.
    if (response == GTK_RESPONSE_ACCEPT) {
        if (GCharPtr name{gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))}) {
            chosen = std::filesystem::path(name.get());
        }
    }
    pick->done(std::move(chosen));
}

}  // namespace

void GtkFolderPicker::pick_folder(Done done) {
    std::filesystem::path start;
    try {
        // Computed before the hop; a DirsError leaves start empty, and the dialog then opens in a
        // folder of its own choosing.
        start = dirs_.home() / "Downloads";
    } catch (const DirsError&) {
    }
    run_on_main_thread([this, start, done = std::move(done)]() mutable {
        auto pick = std::make_unique<Pick>();
        pick->done = std::move(done);
        pick->dialog.reset(
            gtk_file_chooser_native_new(kFolderPickerTitle, parent_ ? parent_() : nullptr,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr));
        GtkFileChooserNative* dialog = pick->dialog.get();
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        if (!start.empty() && std::filesystem::is_directory(start)) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start.c_str());
        }
        // Released so the Pick outlives this lambda; on_response owns it from here.
        g_signal_connect(dialog, "response", G_CALLBACK(on_response), pick.release());
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
}

}  // namespace reelhold
