/*
 * Builds the application's fixed configuration and pairs it with the embedded page, either
 * directly or on a thread of its own with an 8 MiB stack that is joined before returning. The
 * threaded form passes the page in and takes the context out through a ContextThread record on the
 * caller's stack. A std::exception thrown there ends the process at once with status 101.
 */
#include "shell/app_config.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace reelhold {

// Every permission is bound to config.window.label, which is "main" from WindowSpec's default.
// Only open_url has a scope: the site root plus every path below it.
AppContext build_app_context(const EmbeddedPage& page) {
    ApplicationConfig config;
    config.product_name = "Reelhold";
    config.version = "0.2.0";
    config.identifier = "com.tarnfield.reelhold";
    // The page talks to the core through script messages, which no policy directive governs, so
    // connections stay limited to the page's own origin.
    config.content_security_policy =
        "default-src 'self'; img-src 'self' https: data:; style-src 'self' 'unsafe-inline'; "
        "script-src 'self'; connect-src 'self'; object-src 'none'; base-uri 'none'; "
        "form-action 'none'; frame-src 'none'";
    config.deep_link_scheme = "reelhold";
    config.page_scheme = "reelhold-app";
    config.page_host = "localhost";
    const std::string site = std::string("https://") + kProductSite;
    config.permissions = {
        {kOpOpenUrl, config.window.label, {site, site + "/*"}},
        {kOpStartDragging, config.window.label, {}},
        {kOpToggleMaximize, config.window.label, {}},
    };
    return AppContext{std::move(config), &page};
}

namespace {

struct ContextThread {
    const EmbeddedPage* page;
    std::optional<AppContext> result;
};

void* build_on_thread(void* arg) {
    auto* job = static_cast<ContextThread*>(arg);
    try {
        job->result = build_app_context(*job->page);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "creating the generated context failed: %s\n", e.what());
        std::_Exit(101);
    }
    return nullptr;
}

}  // namespace

AppContext build_app_context_on_own_thread(const EmbeddedPage& page) {
    constexpr size_t kStackSize = 8 * 1024 * 1024;
    ContextThread job{&page, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, &build_on_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "failed to spawn the context thread with an 8 MiB stack\n");
        std::_Exit(101);
    }
    // Joining before the read keeps job alive while the thread uses it, and makes the thread's
    // write to result visible here.
    pthread_join(thread, nullptr);
    return std::move(*job.result);
}

}  // namespace reelhold
