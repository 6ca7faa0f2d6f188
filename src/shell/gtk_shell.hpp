// The core's Shell on the desktop: events go into the page's ordered channel, and focusing
// brings the `main` window to the front on the main thread.
#pragma once

#include <functional>
#include <memory>

#include "platform/shell.hpp"
#include "shell/page_channel.hpp"

namespace reelhold {

class MainWindow;

class GtkShell : public Shell {
  public:
    explicit GtkShell(std::shared_ptr<PageChannel> channel) : channel_(std::move(channel)) {}

    void emit(const std::string& event, nlohmann::ordered_json payload) override;
    void focus_main_window() override;

    // Main thread: the window to focus, or null once it is gone.
    void set_main_window(MainWindow* window) { window_ = window; }
    MainWindow* main_window() const { return window_; }

  private:
    std::shared_ptr<PageChannel> channel_;
    MainWindow* window_ = nullptr;  // main thread only
};

}  // namespace reelhold
