// The application's fixed configuration: identity, the one window, the page's content security
// policy, the deep-link scheme and the shell operations the page may ask for. Built once at
// start-up and read-only afterwards.
#pragma once

#include <string>
#include <vector>

#include "shell/embedded_page.hpp"

namespace reelhold {

struct WindowSpec {
    std::string label = "main";
    std::string title = "Reelhold";
    int width = 1100;
    int height = 750;
    int min_width = 900;
    int min_height = 600;
};

// One shell operation the page may call, for one window label and only from pages of the
// application's own origin. `url_allow` is the opener's scope (empty for other operations).
struct PagePermission {
    std::string operation;
    std::string window;
    std::vector<std::string> url_allow;
};

struct ApplicationConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    WindowSpec window;
    std::string content_security_policy;
    std::string deep_link_scheme;
    // Where the page is served from: page_scheme://page_host/
    std::string page_scheme;
    std::string page_host;
    std::vector<PagePermission> permissions;
};

struct AppContext {
    ApplicationConfig config;
    const EmbeddedPage* page;
};

// The product's web site, the one place the page may open in the browser.
inline constexpr const char* kProductSite = "reelhold.tarnfield.com";

// The page's shell operations.
inline constexpr const char* kOpOpenUrl = "open_url";
inline constexpr const char* kOpStartDragging = "start_dragging";
inline constexpr const char* kOpToggleMaximize = "toggle_maximize";

AppContext build_app_context(const EmbeddedPage& page);

// Builds the context on a thread of its own with an 8 MiB stack and joins it. A failure there
// ends the process with status 101.
AppContext build_app_context_on_own_thread(const EmbeddedPage& page);

}  // namespace reelhold
