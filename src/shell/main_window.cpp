/*
 * Builds the application's one window: a WebKit view inside a GTK window, whose page is served
 * from the configured scheme and host and talks to the core through an injected bridge script. A
 * page message reaches on_script_message and then handle_message, which opens the page channel on
 * ready, dispatches commands on invoke and runs window operations on op. Every answer is posted to
 * the channel under the number of the document that asked, and the channel hands batches back to
 * deliver, which runs them in the page. Navigation, serving and delivery are all limited to the
 * own origin.
 */
#include "shell/main_window.hpp"

#include <libsoup/soup.h>

#include "app/wire_messages.hpp"
#include "core/strict_json.hpp"
#include "shell/app_icon.hpp"
#include "shell/bridge_script.hpp"
#include "shell/page_downloads.hpp"
#include "shell/page_permissions.hpp"
#include "shell/page_server.hpp"
#include "shell/script_dialogs.hpp"

namespace reelhold {

namespace {

// The web view keeps its local storage and caches with the application's other data, so the
// page's stored theme survives a restart.
GObjectPtr<WebKitWebsiteDataManager> make_data_manager(Dirs& dirs) {
    // Any DirsError falls back to an ephemeral manager, which keeps nothing after the process
    // ends.
    try {
        std::string data = (dirs.app_data() / "webview").string();
        std::string cache = (dirs.app_cache() / "webview").string();
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    } catch (const DirsError&) {
        return GObjectPtr<WebKitWebsiteDataManager>(webkit_website_data_manager_new_ephemeral());
    }
}

using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreedBy<webkit_user_script_unref>>;

}  // namespace

MainWindow::MainWindow(const AppContext& context, AppHandle& app, const CommandTable& table,
                       std::shared_ptr<PageChannel> channel, GtkApplication* application)
    : context_(context), app_(app), table_(table), channel_(std::move(channel)) {
    const ApplicationConfig& config = context_.config;

    // The context keeps its own reference to the data manager.
    GObjectPtr<WebKitWebsiteDataManager> data_manager = make_data_manager(app_.dirs);
    web_context_.reset(webkit_web_context_new_with_website_data_manager(data_manager.get()));
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, config.page_scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                config.page_scheme.c_str());
    // Every request for the page scheme goes to on_page_request with this window as data; the null
    // destroy notify means the context frees nothing of ours.
    webkit_web_context_register_uri_scheme(web_context_.get(), config.page_scheme.c_str(),
                                           &MainWindow::on_page_request, this, nullptr);
    // Every download started from this context goes through on_download_started.
    g_signal_connect(web_context_.get(), "download-started",
                     G_CALLBACK(&MainWindow::on_download_started), this);

    content_manager_.reset(webkit_user_content_manager_new());
    const std::string allow = origin() + "/*";
    const gchar* allow_list[] = {allow.c_str(), nullptr};
    std::string source(bridge_script());
    UserScriptPtr script(
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
    // The content manager keeps its own reference to the script, so our handle can drop it at the
    // end of the constructor.
    webkit_user_content_manager_add_script(content_manager_.get(), script.get());
    const std::string handler(kBridgeMessageHandler);
    // The detailed signal name limits this handler to messages sent to the bridge's handler name.
    g_signal_connect(content_manager_.get(), ("script-message-received::" + handler).c_str(),
                     G_CALLBACK(&MainWindow::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler(content_manager_.get(),
                                                                handler.c_str());

    // The view keeps its own reference to the settings; ours goes at the end of the constructor.
    GObjectPtr<WebKitSettings> settings(webkit_settings_new());
    // The page reads a copied address when the window gains focus, without a user gesture.
    webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
    // A floating widget: the window sinks it when the view is added below, and owns it from then.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                         "user-content-manager", content_manager_.get(), "settings",
                                         settings.get(), nullptr));
    // Each handler gets this as data, and the destructor disconnects them all by that data.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(&MainWindow::on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&MainWindow::on_button_press), this);
    g_signal_connect(view_, "script-dialog", G_CALLBACK(&MainWindow::on_script_dialog), this);

    const WindowSpec& spec = config.window;
    // GTK keeps a new toplevel in its list of windows; this reference is ours beside it.
    window_ = ref_sink(GTK_WINDOW(application ? gtk_application_window_new(application)
                                              : gtk_window_new(GTK_WINDOW_TOPLEVEL)));
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, spec.width, spec.height);
    // Only the minimum size is applied; the other fields stay zero and, without their hint flags,
    // are ignored.
    GdkGeometry hints{};
    hints.min_width = spec.min_width;
    hints.min_height = spec.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_icon(window, draw_app_icon(32).get());  // the window takes its own reference
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
}

MainWindow::~MainWindow() {
    // Closed first, so no batch reaches deliver while the view is torn down; the disconnections
    // then keep callbacks from reaching a half-destroyed window.
    channel_->close();
    g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
    g_signal_handlers_disconnect_by_data(web_context_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    // Drops GTK's reference and the view with it; the handles then release ours.
    gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

std::string MainWindow::origin() const {
    return context_.config.page_scheme + "://" + context_.config.page_host;
}

bool MainWindow::is_own_origin(const char* uri) const {
    if (!uri) return false;
    GUriPtr parsed(g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr));
    if (!parsed) return false;
    const char* scheme = g_uri_get_scheme(parsed.get());
    const char* host = g_uri_get_host(parsed.get());
    return scheme && host && context_.config.page_scheme == scheme &&
           context_.config.page_host == host && g_uri_get_port(parsed.get()) == -1 &&
           !g_uri_get_userinfo(parsed.get());
}

bool MainWindow::is_own_blob(const char* uri) const {
    return uri && g_ascii_strncasecmp(uri, "blob:", 5) == 0 && is_own_origin(uri + 5);
}

void MainWindow::show_start_page() {
    // Loading the root path starts the first document; the window and view are shown after the
    // load begins.
    webkit_web_view_load_uri(view_, (origin() + "/").c_str());
    gtk_widget_show_all(GTK_WIDGET(window_.get()));
}

void MainWindow::present() { gtk_window_present(window_.get()); }

void MainWindow::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    std::optional<PageResponse> answer;
    // Another origin, an empty answer or an exception from serving all end in a not-found error
    // for the request.
    if (self->is_own_origin(webkit_uri_scheme_request_get_uri(request))) {
        const char* path = webkit_uri_scheme_request_get_path(request);
        try {
            answer = serve_page_request(*self->context_.page, path ? path : "",
                                        self->context_.config.content_security_policy);
        } catch (const std::exception& e) {
            g_warning("serving %s: %s", path ? path : "", e.what());
        }
    }
    if (!answer) {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    // The stream and the response keep their own references to what they are built from.
    const gsize length = answer->body.size();
    // g_bytes_new copies the body, so the answer may go when this returns.
    GBytesPtr bytes(g_bytes_new(answer->body.data(), length));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
    // Everything served answers 200; a missing page takes the error path above instead.
    webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer->content_type.c_str());
    // Handed over to the response, which frees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer->content_type.c_str());
    if (answer->content_security_policy) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer->content_security_policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            const char* uri =
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            // Navigations to the own origin go ahead; any other address, external links included,
            // is ignored rather than opened, which the open-url operation does instead.
            if (self->is_own_origin(uri)) {
                webkit_policy_decision_use(decision);
            } else if (self->is_own_blob(uri)) {
                // The page's own data (an exported file) is saved, never shown in its place.
                webkit_policy_decision_download(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            // TRUE tells WebKit that the decision has been made.
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // Requests for a new window are refused; on_create also gives no view.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            // Other decisions, such as responses, get WebKit's default handling.
            return FALSE;
    }
}

GtkWidget* MainWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;  // the application has one window
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // The document that is going away receives nothing more; messages wait for the next one.
        self->current_document_ = 0;
        self->channel_->close();
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        // Each commit gets the next number, 1 for the first document and 2 after one reload;
        // between start and commit the number is 0, so handle_message drops what arrives then.
        self->current_document_ = ++self->documents_;
    }
}

gboolean MainWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    return show_script_dialog(self->window_.get(), self->context_.config.window.title, dialog);
}

void MainWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    if (auto folder = user_download_folder(self->app_.dirs)) {
        save_download_into(download, *folder);
    } else {
        g_warning("no downloads folder is known; the download is cancelled");
        webkit_download_cancel(download);
    }
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Every press is recorded for start-dragging, with its position rounded to whole pixels; FALSE
    // lets the page still receive it.
    self->last_press_ = {event->button, static_cast<gint>(event->x_root),
                         static_cast<gint>(event->y_root), event->time};
    return FALSE;
}

void MainWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                   gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    // Only the top frame of our own origin gets the bridge script; a message while anything else
    // is shown gets no answer.
    if (!self->is_own_origin(webkit_web_view_get_uri(self->view_))) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // Only string messages are read; anything else is dropped unanswered.
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    self->handle_message(text.get());
}

void MainWindow::handle_message(const std::string& text) {
    if (current_document_ == 0) return;  // from a document that is going away
    // Taken now, so answers are filed under the document that asked even if a navigation starts
    // before they arrive.
    const std::uint64_t document = current_document_;
    auto read = read_message(text);
    if (auto* bad = std::get_if<BadMessage>(&read)) {
        // Answered under the id it carried, so the page's call ends instead of waiting for ever.
        channel_->post_answer(document, bad->id, Answer{false, bad->error});
        return;
    }
    nlohmann::ordered_json message = std::move(std::get<nlohmann::ordered_json>(read));
    // A message without a string kind is dropped unanswered.
    if (!message.contains("kind") || !message["kind"].is_string()) return;
    const std::string kind = message["kind"].get<std::string>();

    if (kind == "ready") {
        // Each ready opens the channel for this document, with deliver as its sink.
        channel_->open(document, [this](std::string batch) { deliver(std::move(batch)); });
        return;
    }
    if (kind == "invoke") {
        auto call = read_call(std::move(message));
        if (auto* bad = std::get_if<BadMessage>(&call)) {
            channel_->post_answer(document, bad->id, Answer{false, bad->error});
            return;
        }
        Call& c = std::get<Call>(call);
        // The callbacks hold the channel weakly, so an answer that arrives after the channel's
        // last owner has let go is dropped.
        std::weak_ptr<PageChannel> channel = channel_;
        dispatch(
            app_, table_, std::move(c.cmd), std::move(c.args),
            [channel, document, id = c.id](Answer answer) {
                if (auto ch = channel.lock()) ch->post_answer(document, id, std::move(answer));
            },
            [channel, document, id = c.id](std::string elements) {
                if (auto ch = channel.lock()) ch->post_part(document, id, std::move(elements));
            });
        return;
    }
    // An op without an id is answered under null, and missing args count as an empty object; other
    // kinds, and op messages without a string op, are dropped.
    nlohmann::ordered_json id = message.value("id", nlohmann::ordered_json());
    nlohmann::ordered_json args = message.value("args", nlohmann::ordered_json::object());
    if (kind == "op" && message.contains("op") && message["op"].is_string()) {
        handle_operation(document, id, message["op"].get<std::string>(), args);
    }
}

void MainWindow::handle_operation(std::uint64_t document, const nlohmann::ordered_json& id,
                                  const std::string& op, const nlohmann::ordered_json& args) {
    // Every refusal answers the page with false and the text, under the caller's id.
    auto refuse = [&](const std::string& text) {
        channel_->post_answer(document, id, false, text);
    };
    // An operation must be granted for this window's label before its own checks run; with no
    // grant it is refused.
    const PagePermission* grant = find_page_permission(context_.config, op, label());
    if (!grant) return refuse(operation_refused_text(op));

    if (op == kOpOpenUrl) {
        std::string url =
            args.contains("url") && args["url"].is_string() ? args["url"].get<std::string>() : "";
        if (!url_in_scope(grant->url_allow, url)) return refuse(url_refused_text(url));
        GErrorPtr error;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, out_param(error))) {
            return refuse(error ? error->message : "cannot open " + url);
        }
    } else if (op == kOpStartDragging) {
        // Without a recorded press (button 0) no move drag starts, yet the operation still answers
        // success.
        if (last_press_.button != 0) {
            gtk_window_begin_move_drag(window_.get(), static_cast<gint>(last_press_.button),
                                       last_press_.x_root, last_press_.y_root, last_press_.time);
        }
    } else if (op == kOpToggleMaximize) {
        if (gtk_window_is_maximized(window_.get())) {
            gtk_window_unmaximize(window_.get());
        } else {
            gtk_window_maximize(window_.get());
        }
    } else {
        // A granted operation that this window does not know is still refused.
        return refuse(operation_refused_text(op));
    }
    // Every operation that gets this far answers true with no value.
    channel_->post_answer(document, id, true, nullptr);
}

void MainWindow::deliver(std::string batch) {
    // Checked again at delivery, since the view can have moved to another address after the batch
    // was queued.
    if (!is_own_origin(webkit_web_view_get_uri(view_))) return;
    // Written around the batch in place: a batch can be one answer of tens of megabytes.
    batch.insert(0, "window." + std::string(kBridgeObject) + "._receive(");
    batch += ");";
    // The length is passed explicitly, and with no callback the script's result and any error go
    // unreported.
    webkit_web_view_evaluate_javascript(view_, batch.c_str(), static_cast<gssize>(batch.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace reelhold
