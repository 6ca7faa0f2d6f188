// The real `main` window in the test process: the fixture page served through the shell's
// scheme, the bridge, the dispatcher with the real command table, and a temporary HOME. Tests
// drive the page with JavaScript and spin the GTK main loop until what they wait for happens.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "app/command_table.hpp"
#include "app/core_state.hpp"
#include "app/setup.hpp"
#include "platform/linux/libsecret_store.hpp"
#include "shell/desktop_app.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/gtk_folder_picker.hpp"
#include "support/test_app.hpp"

namespace reelhold::testing {

// Spins the main loop until `done` is true; false when `limit` passed first. The limit only
// stops a hung test: nothing is asserted about how long anything took.
inline bool spin_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
    return true;
}

class ShellHarness {
  public:
    // `setup` runs where the application runs its setup step; the real one by default.
    explicit ShellHarness(std::function<void(AppHandle&)> setup = &setup_app)
        : channel_(std::make_shared<PageChannel>()),
          shell(channel_),
          picker(dirs, [this]() -> GtkWindow* { return window ? window->window() : nullptr; }),
          secrets(kAppIdentifier),
          handle{runtime, state, shell, dirs, picker, opener, secrets},
          setup_(std::move(setup)) {
        gtk_init(nullptr, nullptr);
        register_managed_objects(state, dirs);
        table = build_command_table();
        context = build_app_context(embedded_fixture_page());
    }
    ~ShellHarness() {
        if (window) g_signal_handlers_disconnect_by_data(window->view(), &loads_finished_);
        shell.set_main_window(nullptr);
        window.reset();
        spin_until([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(5));
    }

    void start() {
        window =
            open_main_window_then_setup(context, handle, table, channel_, shell, nullptr, setup_);
        g_signal_connect(window->view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_FINISHED) ++*static_cast<int*>(data);
                         }),
                         &loads_finished_);
    }

    // Has the page's own script go to `path` of its origin, as a link would, and waits until the
    // view has finished loading it. The script answers before the navigation begins, and the wait
    // asks the view, not a document: a script whose document is replaced while it runs never
    // answers.
    bool navigate_from_page(const std::string& path) {
        const int before = loads_finished_;
        run_js("setTimeout(() => { location.href = '" + path + "'; }, 0); return null;");
        return spin_until([&] {
            const char* uri = webkit_web_view_get_uri(window->view());
            const std::string shown = uri ? uri : "";
            return loads_finished_ > before && !webkit_web_view_is_loading(window->view()) &&
                   shown.size() >= path.size() &&
                   shown.compare(shown.size() - path.size(), path.size(), path) == 0;
        });
    }

    // Runs an async function body in the page (it may await) and answers what it returns,
    // as JSON text.
    std::string run_js(const std::string& body) {
        struct Result {
            bool done = false;
            std::string text;
        };
        // Shared with the callback, which may still come after a timed-out wait.
        auto result = std::make_shared<Result>();
        std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
        webkit_web_view_call_async_javascript_function(
            window->view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* res, gpointer data) {
                std::unique_ptr<std::shared_ptr<Result>> held(
                    static_cast<std::shared_ptr<Result>*>(data));
                Result* r = held->get();
                GErrorPtr error;
                GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
                    WEBKIT_WEB_VIEW(view), res, out_param(error)));
                if (value) {
                    r->text = jsc_value_is_undefined(value.get())
                                  ? "undefined"
                                  : GCharPtr(jsc_value_to_string(value.get())).get();
                } else {
                    r->text = std::string("script error: ") + (error ? error->message : "?");
                }
                r->done = true;
            },
            new std::shared_ptr<Result>(result));
        if (!spin_until([&] { return result->done; })) return "script timed out";
        return result->text;
    }
    nlohmann::json js_json(const std::string& body) { return nlohmann::json::parse(run_js(body)); }

    // Waits for the page's own script to have run and its load to have finished.
    bool wait_for_page() {
        return spin_until([&] {
            return !webkit_web_view_is_loading(window->view()) &&
                   run_js(
                       "return typeof window.fixture === 'object' && document.readyState === "
                       "'complete';") == "true";
        });
    }

    // The dispatcher's own answer for a call, for comparison with what the page receives.
    nlohmann::json direct_answer(const std::string& cmd, nlohmann::ordered_json args) {
        std::promise<Answer> promise;
        auto future = promise.get_future();
        dispatch(handle, table, cmd, std::move(args),
                 [&](Answer a) { promise.set_value(std::move(a)); });
        Answer a = future.get();
        nlohmann::json out{{"ok", a.ok}};
        out[a.ok ? "value" : "error"] =
            nlohmann::json::parse(a.value_text ? *a.value_text : a.value.dump());
        return out;
    }

    TempHome home;  // first: everything below resolves its folders under it
    std::shared_ptr<PageChannel> channel_;
    XdgDirs dirs;
    GtkShell shell;
    GtkFolderPicker picker;
    RecordingOpener opener;
    LibsecretStore secrets;  // the session's Secret Service, as in the app
    Runtime runtime;
    ManagedState state;
    AppHandle handle;
    CommandTable table;
    AppContext context{{}, nullptr};
    std::unique_ptr<MainWindow> window;

  private:
    std::function<void(AppHandle&)> setup_;
    int loads_finished_ = 0;  // main thread only
};

}  // namespace reelhold::testing
