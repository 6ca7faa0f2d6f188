// bench-page-scale-app: the desktop application exactly as `reelhold` runs it, with the real
// page, plus a probe for bench/page_scale.py. Each line read on standard input is run as script
// in the page; what the page posts to the "bench" message handler is written to standard output,
// one line each. The probe's script (kProbeScript) clicks through the page and times what the
// page draws, on the page's own clock: the first animation frame at which something shows is the
// frame that draws it.
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app/process_start.hpp"
#include "shell/desktop_app.hpp"
#include "shell/gobject_ptr.hpp"

namespace {

using namespace reelhold;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, FreedBy<webkit_user_script_unref>>;

// The probe installs window.__benchProbe only in the top frame. Each line on standard input calls
// one of its methods, and each method answers by posting a JSON string tagged with the caller's
// tag. untilFrame checks once per animation frame. The reported ms is therefore the time from t0
// to the first frame whose check passed, or null once the given seconds have gone by. nextKey
// posts "<tag>-armed" at once. Its timing comes only after the next keydown, which is captured
// once, before the page's own handlers.
constexpr const char* kProbeScript = R"JS((function () {
  'use strict';
  if (window.top !== window) return;
  function report(message) {
    window.webkit.messageHandlers.bench.postMessage(JSON.stringify(message));
  }
  // The first text nodes after `from` (or in the page's root) in document order, at most
  // `limit`: enough to reach the first entries of a list, whatever follows them.
  function textsAfter(from, limit) {
    var root = document.getElementById('root');
    if (!root) return [];
    var walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    if (from) walker.currentNode = from;
    var texts = [];
    while (texts.length < limit && walker.nextNode()) {
      var text = walker.currentNode.data.trim();
      if (text) texts.push(text);
    }
    return texts;
  }
  function link(path) {
    return document.querySelector('a[href="' + path + '"]');
  }
  // Frames until `done` answers true or `seconds` pass; reports `tag` with the time since `t0`.
  function untilFrame(tag, t0, seconds, done) {
    function check() {
      var now = performance.now();
      if (done()) report({ tag: tag, ms: now - t0 });
      else if (now - t0 > seconds * 1000) report({ tag: tag, ms: null });
      else requestAnimationFrame(check);
    }
    requestAnimationFrame(check);
  }
  window.__benchProbe = {
    ready: function () {
      untilFrame('ready', performance.now(), 120, function () { return !!link('/history'); });
    },
    // Clicks the sidebar's entry for `path`; done when a frame of that view shows `title` (any
    // frame of it when `title` is null).
    open: function (tag, path, title, seconds) {
      var t0 = performance.now();
      link(path).click();
      untilFrame(tag, t0, seconds, function () {
        return location.pathname === path &&
          (title === null || textsAfter(null, 400).indexOf(title) >= 0);
      });
    },
    // Where the view's search box is, in the window's coordinates.
    searchBox: function (tag) {
      var box = document.querySelector('input');
      var rect = box ? box.getBoundingClientRect() : null;
      report({ tag: tag, box: rect && { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 } });
    },
    // Times the next key pressed in the search box: the frame that first shows the box holding
    // `typed`, and the frame whose list first shows `first` above `before` (the filter's result).
    nextKey: function (tag, typed, first, before, seconds) {
      var box = document.querySelector('input');
      document.addEventListener('keydown', function (event) {
        var t0 = event.timeStamp || performance.now();
        var echo = null;
        var filtered = null;
        function check() {
          var now = performance.now();
          if (echo === null && box.value === typed) echo = now - t0;
          if (filtered === null) {
            var texts = textsAfter(box, 400);
            var at = texts.indexOf(first);
            var other = texts.indexOf(before);
            if (at >= 0 && (other < 0 || other > at)) filtered = now - t0;
          }
          if ((echo !== null && filtered !== null) || now - t0 > seconds * 1000) {
            report({ tag: tag, echo: echo, filter: filtered });
          } else {
            requestAnimationFrame(check);
          }
        }
        requestAnimationFrame(check);
      }, { capture: true, once: true });
      report({ tag: tag + '-armed' });
    },
    // Puts an address in the downloads view's box and asks for its details.
    fetch: function (address) {
      var box = document.querySelector('input');
      var setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      setter.call(box, address);
      box.dispatchEvent(new Event('input', { bubbles: true }));
      box.form.requestSubmit();
    },
    // Clicks the first button whose text is `text`; reports whether there was one.
    press: function (tag, text) {
      var button = Array.from(document.querySelectorAll('button')).find(function (b) {
        return b.textContent.trim() === text;
      });
      if (button) button.click();
      report({ tag: tag, pressed: !!button });
    },
    // Reports the text of the first heading that starts with `prefix`.
    heading: function (tag, prefix) {
      var found = Array.from(document.querySelectorAll('h2')).find(function (h) {
        return h.textContent.trim().indexOf(prefix) === 0;
      });
      report({ tag: tag, text: found ? found.textContent.trim() : null });
    },
  };
})();
)JS";

// Puts three things on the window's view: a "bench" handler that prints what the page posts, the
// probe script, and a watch that evaluates each line of standard input as script in the page.
void add_probe(MainWindow& window) {
    WebKitWebView* view = window.view();
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // The handler is connected to the signal detailed by "bench" only. The registration below is
    // what makes window.webkit.messageHandlers.bench exist in the page.
    g_signal_connect(
        manager, "script-message-received::bench",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
            // The page posts JSON.stringify output, so the value is a string and each printed line
            // is one report's JSON text.
            GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
            std::printf("%s\n", text.get());
            // Standard output to a pipe is block-buffered, so the flush is what lets the reader
            // see each report as it is posted rather than when the buffer fills.
            std::fflush(stdout);
        }),
        nullptr);
    webkit_user_content_manager_register_script_message_handler(manager, "bench");
    // Top-frame injection matches the script's own early return in subframes. Injection at
    // document start defines __benchProbe before the page's own scripts run. The two null lists
    // apply the script to every page.
    UserScriptPtr script(webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());

    // The window lives until the process ends, so the view outlives the watch.
    GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
    // The watch covers G_IO_HUP as well as G_IO_IN, so a closed standard input still wakes the
    // callback. The read then stops being NORMAL or AGAIN, and the watch is removed.
    g_io_add_watch(
        input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP),
        +[](GIOChannel* channel, GIOCondition, gpointer data) -> gboolean {
            gchar* raw = nullptr;
            // One call reads one whole line. The line is handed to GCharPtr at once, so it is
            // freed whatever status came back.
            GIOStatus status = g_io_channel_read_line(channel, &raw, nullptr, nullptr, nullptr);
            GCharPtr line(raw);
            if (status == G_IO_STATUS_NORMAL && line) {
                // A length of -1 means the line runs to its terminating NUL. With no world, source
                // URI, cancellable or callback, the result and any error are dropped. Answers come
                // back only through the bench handler.
                webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), line.get(), -1, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
            }
            // NORMAL and AGAIN keep the watch. EOF and ERROR remove it, and no further input is
            // read after that.
            return status == G_IO_STATUS_NORMAL || status == G_IO_STATUS_AGAIN ? G_SOURCE_CONTINUE
                                                                               : G_SOURCE_REMOVE;
        },
        view);
    g_io_channel_unref(input);  // the watch keeps its own reference
}

}  // namespace

int main(int argc, char** argv) {
    standard_process_start();
    // The callback adds the probe to the window that run_desktop creates for the embedded page.
    run_desktop(embedded_web_page(), argc, argv, [](MainWindow& window) { add_probe(window); });
}
