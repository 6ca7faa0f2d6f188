// The page's alert and confirm: the window's own modal dialogs, titled with the application's
// name, answered without holding up the main loop or the bridge.
#include "shell_harness.hpp"

namespace reelhold::testing {
namespace {

GtkMessageDialog* find_message_dialog() {
    GtkMessageDialog* found = nullptr;
    // The list is ours, the windows in it are not.
    std::unique_ptr<GList, FreedBy<g_list_free>> windows(gtk_window_list_toplevels());
    for (GList* w = windows.get(); w; w = w->next) {
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            found = GTK_MESSAGE_DIALOG(w->data);
        }
    }
    return found;
}

std::string dialog_text(GtkMessageDialog* dialog) {
    gchar* raw = nullptr;  // a variadic call: out_param's conversion would not apply
    g_object_get(dialog, "text", &raw, nullptr);
    GCharPtr text(raw);
    return text ? text.get() : "";
}

// Runs `script` in the page without waiting for it: an alert holds the page until it is
// answered, so nothing the page would send back can be waited for first.
void start_js(ShellHarness& app, const std::string& script) {
    webkit_web_view_evaluate_javascript(app.window->view(), script.c_str(), -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

TEST(ScriptDialogs, AlertAndConfirmAreAnsweredThroughTheWindowsOwnDialog) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());

    struct Case {
        std::string call;
        std::string message;
        gint response;
        std::string answer;  // what the page's call returned, as text
    };
    for (const Case& c : std::vector<Case>{
             {"alert('hello')", "hello", GTK_RESPONSE_OK, "undefined"},
             {"alert('hello')", "hello", GTK_RESPONSE_DELETE_EVENT, "undefined"},
             {"confirm('sure?')", "sure?", GTK_RESPONSE_CANCEL, "false"},
             {"confirm('sure?')", "sure?", GTK_RESPONSE_OK, "true"},
             {"confirm('sure?')", "sure?", GTK_RESPONSE_DELETE_EVENT, "false"},
             {"confirm('Delete <b>all</b> & more?')", "Delete <b>all</b> & more?", GTK_RESPONSE_OK,
              "true"},
         }) {
        SCOPED_TRACE(c.call + " answered " + std::to_string(c.response));
        app.run_js("window.fixture.received = []; window.answer = undefined; return null;");
        start_js(app, "window.answer = String(" + c.call + ");");
        GtkMessageDialog* dialog = nullptr;
        ASSERT_TRUE(spin_until([&] { return (dialog = find_message_dialog()) != nullptr; }));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Reelhold");
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), app.window->window());
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
        EXPECT_EQ(dialog_text(dialog), c.message);
        const bool confirm = c.call.starts_with("confirm");
        EXPECT_NE(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK), nullptr);
        EXPECT_EQ(
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr,
            confirm);

        // The page waits for the answer; the main loop and the bridge do not, and an event sent
        // meanwhile reaches the page once it goes on.
        app.shell.emit("fixture-event", {{"n", 7}});
        for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
        EXPECT_EQ(find_message_dialog(), dialog);

        gtk_dialog_response(GTK_DIALOG(dialog), c.response);
        ASSERT_TRUE(spin_until(
            [&] { return app.run_js("return window.answer !== undefined;") == "true"; }));
        EXPECT_EQ(app.js_json("return window.answer;"), c.answer);
        ASSERT_TRUE(spin_until(
            [&] { return app.run_js("return window.fixture.received.length;") == "1"; }));
        EXPECT_EQ(app.js_json("return window.fixture.received;"),
                  nlohmann::json::parse(R"([["fixture-event",{"n":7}]])"));
        EXPECT_EQ(find_message_dialog(), nullptr);
    }
}

// A dialog still open when the window goes is destroyed with it.
TEST(ScriptDialogs, AnOpenDialogGoesWithTheWindow) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    start_js(app, "confirm('still there?');");
    ASSERT_TRUE(spin_until([&] { return find_message_dialog() != nullptr; }));
    app.shell.set_main_window(nullptr);
    app.window.reset();
    EXPECT_TRUE(
        spin_until([&] { return find_message_dialog() == nullptr; }, std::chrono::seconds(5)));
}

}  // namespace
}  // namespace reelhold::testing
