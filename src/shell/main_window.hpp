// The `main` window: a GTK window holding the web view that shows the embedded page, served on
// the application's own secure scheme, with the bridge script in its top frame. Only pages of
// the application's own origin are ever shown: navigation anywhere else and new windows are
// refused, and the page's own blob: data is saved to the downloads folder instead of shown. The
// page's alerts and confirms are the window's own dialogs. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <string>

#include "dispatch/app_handle.hpp"
#include "dispatch/dispatcher.hpp"
#include "shell/app_config.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/page_channel.hpp"

namespace reelhold {

class MainWindow {
  public:
    // `application` may be null (the window then belongs to no GtkApplication).
    MainWindow(const AppContext& context, AppHandle& app, const CommandTable& table,
               std::shared_ptr<PageChannel> channel, GtkApplication* application);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* window() const { return window_.get(); }
    WebKitWebView* view() const { return view_; }
    const std::string& label() const { return context_.config.window.label; }

    // "scheme://host", the only origin the bridge answers.
    std::string origin() const;
    bool is_own_origin(const char* uri) const;
    // A blob: address made by a page of the application's own origin.
    bool is_own_blob(const char* uri) const;

    // Loads the start page at the root path of the application's origin and shows the window.
    void show_start_page();
    void present();

  private:
    static void on_page_request(WebKitURISchemeRequest* request, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*,
                                  gpointer self);
    static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer self);
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);

    void handle_message(const std::string& text);
    void handle_operation(std::uint64_t document, const nlohmann::ordered_json& id,
                          const std::string& op, const nlohmann::ordered_json& args);
    void deliver(std::string batch);

    const AppContext& context_;
    AppHandle& app_;
    const CommandTable& table_;
    std::shared_ptr<PageChannel> channel_;
    GObjectPtr<WebKitWebContext> web_context_;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    // Our own reference: the window is destroyed first, which drops GTK's, then released.
    GObjectPtr<GtkWindow> window_;
    WebKitWebView* view_ = nullptr;       // the window's child; the window owns it
    std::uint64_t documents_ = 0;         // documents committed so far
    std::uint64_t current_document_ = 0;  // 0: between documents
    struct Press {
        guint button = 0;
        gint x_root = 0, y_root = 0;
        guint32 time = 0;
    } last_press_;
};

}  // namespace reelhold
