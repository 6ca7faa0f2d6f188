/*
 * Forwards events straight to the shared page channel, and hops to the main thread to present the
 * window if one is still set.
 */
#include "shell/gtk_shell.hpp"

#include "shell/main_thread.hpp"
#include "shell/main_window.hpp"

namespace reelhold {

void GtkShell::emit(const std::string& event, nlohmann::ordered_json payload) {
    channel_->post_event(event, std::move(payload));
}

void GtkShell::focus_main_window() {
    run_on_main_thread([this] {
        if (window_) window_->present();
    });
}

}  // namespace reelhold
