// The real window under Xvfb: the page loads through the shell's scheme, calls commands and
// hears events through the bridge, and stays inside the application's own origin.
#include <SQLiteCpp/SQLiteCpp.h>
#include <cairo.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <thread>

#include "shell/page_permissions.hpp"
#include "shell_harness.hpp"

namespace reelhold::testing {
namespace {

TEST(PageBridge, StartsLoadsThePageAndAnswersLikeTheDispatcher) {
    ShellHarness app;
    // Settings that only setup can have put in place: the page's first call, made as soon as
    // its script runs, must see them.
    std::filesystem::create_directories(app.home.path() / ".config/com.tarnfield.reelhold");
    std::ofstream(app.home.path() / ".config/com.tarnfield.reelhold/settings.json")
        << R"({"language": "zh-TW", "concurrency": 5})";
    app.start();
    ASSERT_TRUE(app.wait_for_page());

    EXPECT_EQ(app.run_js("return document.getElementById('root').textContent;"),
              "\"Reelhold shell fixture: bridge ready\"");
    nlohmann::json first = app.js_json("return await window.fixture.firstCall;");
    EXPECT_EQ(first, app.direct_answer("get_settings", nlohmann::ordered_json::object()));
    if (first.value("ok", false)) {
        EXPECT_EQ(first["value"]["language"], "zh-TW");
    }

    struct Case {
        std::string cmd;
        std::string args_js;
        nlohmann::ordered_json args;
    };
    for (const Case& c : std::vector<Case>{
             {"get_settings", "{}", nlohmann::ordered_json::object()},
             {"no_such_command", "{}", nlohmann::ordered_json::object()},
             {"Get_settings", "{}", nlohmann::ordered_json::object()},
             {"set_output_folder", "{path: 42}", {{"path", 42}}},
         }) {
        nlohmann::json through_page =
            app.js_json("return await window.__REELHOLD__.invoke('" + c.cmd + "', " + c.args_js +
                        ").then(v => ({ok: true, value: v}), " + "e => ({ok: false, error: e}));");
        EXPECT_EQ(through_page, app.direct_answer(c.cmd, c.args)) << c.cmd;
    }

    // A message nested far deeper than any call needs is refused before it is parsed or
    // copied: the shell lives on and the next call is answered as usual.
    app.run_js(
        "window.webkit.messageHandlers.reelhold.postMessage('{\"kind\":\"invoke\",\"id\":9999,"
        "\"cmd\":\"get_settings\",\"args\":{\"x\":' + '['.repeat(100000) + "
        "']'.repeat(100000) + '}}'); return null;");
    EXPECT_EQ(app.js_json("return await window.__REELHOLD__.invoke('get_settings', {}).then("
                          "v => ({ok: true, value: v}), e => ({ok: false, error: e}));"),
              app.direct_answer("get_settings", nlohmann::ordered_json::object()));

    // The window's content as the user sees it, kept for people to look at.
    cairo_surface_t* shot = nullptr;
    webkit_web_view_get_snapshot(
        app.window->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            *static_cast<cairo_surface_t**>(data) =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        },
        &shot);
    ASSERT_TRUE(spin_until([&] { return shot != nullptr; }));
    std::filesystem::create_directories(REELHOLD_TEST_ARTIFACTS);
    EXPECT_EQ(cairo_surface_write_to_png(shot, REELHOLD_TEST_ARTIFACTS "/shell-window.png"),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(shot);
}

TEST(PageBridge, WindowHasItsTitleSizeAndMinimum) {
    ShellHarness app;
    app.start();
    GtkWindow* window = app.window->window();
    EXPECT_STREQ(gtk_window_get_title(window), "Reelhold");
    int width = 0, height = 0;
    ASSERT_TRUE(spin_until([&] {
        gtk_window_get_size(window, &width, &height);
        return width == 1100 && height == 750;
    })) << width
        << "x" << height;

    gtk_window_resize(window, 400, 300);
    spin_until(
        [&] {
            gtk_window_get_size(window, &width, &height);
            return width != 1100 || height != 750;
        },
        std::chrono::seconds(3));
    EXPECT_GE(width, 900);
    EXPECT_GE(height, 600);
}

TEST(PageBridge, EventsArriveInOrderIncludingThoseSentBeforeThePageLoaded) {
    ShellHarness app;
    app.shell.emit("fixture-event", {{"n", 1}});  // before the window exists
    app.start();
    app.shell.emit("fixture-event", {{"n", 2}});  // while the page loads
    ASSERT_TRUE(app.wait_for_page());

    // Events from several threads at once keep each thread's order; the marker comes last.
    app.run_js("window.fixture.listen('other-event'); return null;");
    std::thread a([&] {
        for (int i = 3; i < 53; ++i) app.shell.emit("fixture-event", {{"n", i}});
    });
    std::thread b([&] {
        for (int i = 0; i < 50; ++i) app.shell.emit("other-event", {{"m", i}});
    });
    a.join();
    b.join();
    app.shell.emit("fixture-done", nullptr);
    app.run_js("window.fixture.listen('fixture-done'); return null;");
    ASSERT_TRUE(spin_until([&] {
        return app.run_js("return window.fixture.received.some(r => r[0] === 'fixture-done');") ==
               "true";
    }));

    nlohmann::json received = app.js_json("return window.fixture.received;");
    std::vector<int> fixture_numbers, other_numbers;
    for (const auto& r : received) {
        if (r[0] == "fixture-event") fixture_numbers.push_back(r[1]["n"].get<int>());
        if (r[0] == "other-event") other_numbers.push_back(r[1]["m"].get<int>());
    }
    std::vector<int> expected_fixture(52), expected_other(50);
    std::iota(expected_fixture.begin(), expected_fixture.end(), 1);
    std::iota(expected_other.begin(), expected_other.end(), 0);
    EXPECT_EQ(fixture_numbers, expected_fixture);
    EXPECT_EQ(other_numbers, expected_other);

    // A stopped listener hears nothing more.
    app.run_js(
        "window.fixture.stops['fixture-event'](); window.fixture.received = []; return null;");
    app.shell.emit("fixture-event", {{"n", 99}});
    app.shell.emit("fixture-done", nullptr);
    ASSERT_TRUE(
        spin_until([&] { return app.run_js("return window.fixture.received.length;") == "1"; }));
    EXPECT_EQ(app.js_json("return window.fixture.received;"),
              nlohmann::json::parse(R"([["fixture-done",null]])"));
}

TEST(PageBridge, ABurstOfAnswersArrivesInOrderWhileTheMainLoopKeepsRunning) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());

    // On every turn of the main loop that reaches idle work: how many messages still wait for
    // the page.
    struct Sampler {
        PageChannel* channel;
        std::vector<std::size_t> waiting;
    } sampler{app.channel_.get(), {}};
    const guint source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Sampler*>(data);
            s->waiting.push_back(s->channel->waiting());
            return G_SOURCE_CONTINUE;
        },
        &sampler);
    // The burst page's 10,000 calls are answered before it is ready; the answers then arrive
    // together.
    ASSERT_TRUE(app.navigate_from_page("/burst.html"));
    const bool settled = spin_until([&] {
        return app.run_js("return window.burst ? window.burst.settled.length : -1;") == "10000";
    });
    g_source_remove(source);
    ASSERT_TRUE(settled);

    std::vector<int> expected(10000);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(app.js_json("return window.burst.settled;").get<std::vector<int>>(), expected);
    // Once the burst had begun, idle work ran while part of it was still waiting.
    auto peak = std::max_element(sampler.waiting.begin(), sampler.waiting.end());
    ASSERT_NE(peak, sampler.waiting.end());
    EXPECT_TRUE(
        std::any_of(peak, sampler.waiting.end(), [&](std::size_t n) { return n > 0 && n < *peak; }))
        << "peak " << *peak;
}

TEST(PageBridge, ALongHistoryArrivesInPartsThatThePageJoinsIntoTheAnswer) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    {
        SQLite::Database db((app.dirs.app_config() / "reelhold.db").string(),
                            SQLite::OPEN_READWRITE);
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
            "INSERT INTO history SELECT 'id-' || i, 'https://a/' || i, "
            "'Caf\u00e9 \U0001F3AC ' || hex(randomblob(60)), NULL, i * 1.5, 'Up', '/d/' || i, "
            "NULL, i, datetime(1700000000 + i / 3, 'unixepoch') FROM n");
    }
    const nlohmann::json direct =
        app.direct_answer("get_history", nlohmann::ordered_json::object());
    ASSERT_EQ(direct["value"].size(), 6000u);
    EXPECT_EQ(app.js_json("return await window.__REELHOLD__.invoke('get_history', {}).then("
                          "v => ({ok: true, value: v}), e => ({ok: false, error: e}));"),
              direct);
    // A handler for the first part gets it once, before the call resolves with the whole list.
    const nlohmann::json seen = app.js_json(
        "const handed = [];"
        "const value = await window.__REELHOLD__.invoke('get_history', {}, p => handed.push(p));"
        "const leading = handed[0] || [];"
        "return {handed: handed.length, leading: leading.length, whole: value.length,"
        "        prefix: JSON.stringify(leading) === JSON.stringify(value.slice(0, "
        "leading.length))};");
    EXPECT_EQ(seen["handed"], 1);
    EXPECT_GT(seen["leading"].get<int>(), 0);
    EXPECT_LT(seen["leading"].get<int>(), 6000);
    EXPECT_EQ(seen["whole"], 6000);
    EXPECT_EQ(seen["prefix"], true);
    // A call answered whole still comes as it did.
    EXPECT_EQ(app.js_json("return await window.__REELHOLD__.invoke('get_settings', {}).then("
                          "v => ({ok: true, value: v}), e => ({ok: false, error: e}));"),
              app.direct_answer("get_settings", nlohmann::ordered_json::object()));
}

TEST(PageBridge, ServesTheStartPageForRoutesAndWrongCaseWithThePolicy) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    const std::string policy = app.context.config.content_security_policy;
    struct Case {
        std::string path;
        std::string type;
        bool start_page;
    };
    for (const Case& c : std::vector<Case>{
             {"/", "text/html", true},
             {"/settings", "text/html", true},
             {"/history?x=1", "text/html", true},
             {"/assets/APP-Fx1.js", "text/html", true},
             {"/inline", "text/html", false},
             {"/assets/app-Fx1.js", "text/javascript", false},
             {"/assets/app-Fx1.css", "text/css", false},
             {"/favicon.svg", "image/svg+xml", false},
         }) {
        nlohmann::json r =
            app.js_json("const r = await fetch('" + c.path + "'); const t = await r.text();" +
                        "return {status: r.status, type: r.headers.get('content-type')," +
                        " csp: r.headers.get('content-security-policy')," +
                        " start: t.includes('/assets/app-Fx1.js')};");
        EXPECT_EQ(r["status"], 200) << c.path;
        EXPECT_EQ(r["type"], c.type) << c.path;
        EXPECT_EQ(r["start"], c.start_page) << c.path;
        if (c.type == "text/html") {
            EXPECT_EQ(r["csp"], policy) << c.path;
        } else {
            EXPECT_TRUE(r["csp"].is_null()) << c.path;
        }
    }
}

TEST(PageBridge, PolicyBlocksInlineScriptsAndFrames) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    ASSERT_TRUE(app.navigate_from_page("/inline.html"));
    EXPECT_EQ(app.run_js("return document.title;"), "\"Inline script\"");
    EXPECT_EQ(app.run_js("return window.inlineScriptRan === true;"), "false");
    EXPECT_EQ(app.run_js("return typeof window.__REELHOLD__.invoke;"), "\"function\"");
    // Frames are refused too, even of our own origin, so no frame can post to the bridge.
    EXPECT_EQ(app.run_js(R"(
        const violation = new Promise(r => document.addEventListener('securitypolicyviolation',
                                                                     e => r(e.violatedDirective), {once: true}));
        const f = document.createElement('iframe');
        f.src = '/index.html';
        document.body.appendChild(f);
        return await violation;)"),
              "\"frame-src\"");
}

TEST(PageBridge, StaysInItsOwnOriginAndRefusesOtherShellOperations) {
    ShellHarness app;
    app.start();
    ASSERT_TRUE(app.wait_for_page());
    const std::string own = std::string(webkit_web_view_get_uri(app.window->view()));

    // Leaving for another origin, by the page or by a new window, is refused.
    EXPECT_EQ(app.run_js("return window.open('http://127.0.0.1:9/') === null;"), "true");
    app.run_js("location.href = 'http://127.0.0.1:9/'; return null;");
    webkit_web_view_load_uri(app.window->view(), "http://127.0.0.1:9/");
    // Navigations are decided in order: once a later one to our own page has finished, the
    // earlier ones were decided too.
    ASSERT_TRUE(app.navigate_from_page("/inline.html"));
    EXPECT_EQ(app.run_js("return location.pathname;"), "\"/inline.html\"");
    EXPECT_EQ(app.run_js("return location.origin;"), "\"reelhold-app://localhost\"") << own;

    // The granted window operations answer (without a window manager nothing moves).
    EXPECT_EQ(app.run_js("return await window.__REELHOLD__.startDragging();"), "null");
    EXPECT_EQ(app.run_js("await window.__REELHOLD__.toggleMaximize(); return await "
                         "window.__REELHOLD__.toggleMaximize();"),
              "null");

    struct Case {
        std::string call;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"openUrl('https://example.com/')", url_refused_text("https://example.com/")},
             {"openUrl('mailto:someone@example.com')",
              url_refused_text("mailto:someone@example.com")},
             {"openUrl('tel:+100')", url_refused_text("tel:+100")},
             {"openUrl('https://reelhold.tarnfield.com.example.com/')",
              url_refused_text("https://reelhold.tarnfield.com.example.com/")},
         }) {
        EXPECT_EQ(app.js_json("return await window.__REELHOLD__." + c.call +
                              ".then(() => 'opened', e => e);"),
                  c.error)
            << c.call;
    }
}

}  // namespace
}  // namespace reelhold::testing
