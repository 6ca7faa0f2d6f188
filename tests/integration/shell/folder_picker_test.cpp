// The folder picker: a native dialog titled for the purpose, starting in Downloads, answering
// the chosen folder, or nothing when cancelled.
#include "shell_harness.hpp"

namespace reelhold::testing {
namespace {

// Scans the toplevel windows for a visible file-chooser dialog titled kFolderPickerTitle; if
// several match, the last in the list wins, and nullptr means none is open yet.
GtkFileChooser* find_picker() {
    GtkFileChooser* found = nullptr;
    // The list is ours, the windows in it are not.
    std::unique_ptr<GList, FreedBy<g_list_free>> windows(gtk_window_list_toplevels());
    for (GList* w = windows.get(); w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) &&
            g_strcmp0(gtk_window_get_title(window), kFolderPickerTitle) == 0) {
            found = GTK_FILE_CHOOSER(window);
        }
    }
    return found;
}

TEST(FolderPicker, AnswersTheChosenFolderOrNothing) {
    ShellHarness app;
    std::filesystem::create_directory(app.home.path() / "Downloads");
    std::filesystem::create_directory(app.home.path() / "Videos");
    app.start();

    struct Case {
        gint response;
        std::optional<std::filesystem::path> expected;
    };
    // Accepting after moving to Videos must answer Videos; cancelling and closing the window must
    // both answer nothing.
    for (const Case& c : std::vector<Case>{
             {GTK_RESPONSE_ACCEPT, app.home.path() / "Videos"},
             {GTK_RESPONSE_CANCEL, std::nullopt},
             {GTK_RESPONSE_DELETE_EVENT, std::nullopt},
         }) {
        // The outer optional records that the callback ran and the inner one holds its answer, so
        // a cancelled pick is told apart from one not yet answered.
        std::optional<std::optional<std::filesystem::path>> answer;
        // Asked from a task, as the command does.
        app.runtime.spawn([&]() -> asio::awaitable<void> {
            app.picker.pick_folder([&](std::optional<std::filesystem::path> p) {
                std::optional<std::filesystem::path> copy = std::move(p);
                g_idle_add_full(
                    G_PRIORITY_DEFAULT, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
                answer = copy;
            });
            co_return;
        });
        GtkFileChooser* picker = nullptr;
        ASSERT_TRUE(spin_until([&] { return (picker = find_picker()) != nullptr; }));
        GCharPtr start;
        // The current folder can read as null until the dialog has set itself up, so it is polled
        // rather than read once.
        ASSERT_TRUE(spin_until([&] {
            start.reset(gtk_file_chooser_get_current_folder(picker));
            return start != nullptr;
        }));
        EXPECT_EQ(std::filesystem::path(start.get()), app.home.path() / "Downloads");
        if (c.expected) {
            gtk_file_chooser_set_current_folder(picker, c.expected->c_str());
            // Waits until the chooser reports Videos, so the accept below answers that folder and
            // not Downloads.
            ASSERT_TRUE(spin_until([&] {
                GCharPtr now(gtk_file_chooser_get_current_folder(picker));
                return now && std::filesystem::path(now.get()) == *c.expected;
            }));
        }
        gtk_dialog_response(GTK_DIALOG(picker), c.response);
        // The callback runs asynchronously, so the main loop is spun until it has stored an
        // answer.
        ASSERT_TRUE(spin_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.expected);
    }
}

}  // namespace
}  // namespace reelhold::testing
