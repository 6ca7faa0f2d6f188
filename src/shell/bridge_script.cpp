#include "shell/bridge_script.hpp"

namespace reelhold {

std::string_view bridge_script() {
    static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__REELHOLD__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reelhold;
  if (!channel) return;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();

  function post(message) { channel.postMessage(JSON.stringify(message)); }

  function call(message) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      message.id = id;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(message);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }

  function invoke(cmd, args) {
    return call({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args });
  }

  function operation(op, args) {
    return call({ kind: 'op', op: op, args: args || {} });
  }

  function listen(event, handler) {
    var id = nextId++;
    var name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, handler);
    return function stop() {
      var forEvent = listeners.get(name);
      if (forEvent) forEvent.delete(id);
    };
  }

  function receive(message) {
    if (Object.prototype.hasOwnProperty.call(message, 'event')) {
      var forEvent = listeners.get(message.event);
      if (!forEvent) return;
      Array.from(forEvent.entries()).forEach(function (entry) {
        try {
          entry[1]({ event: message.event, id: entry[0], payload: message.payload });
        } catch (e) {
          console.error(e);
        }
      });
      return;
    }
    var waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if (message.ok) waiting.resolve(message.value);
    else waiting.reject(message.error);
  }

  Object.defineProperty(window, '__REELHOLD__', {
    value: Object.freeze({
      invoke: invoke,
      listen: listen,
      openUrl: function (url) { return operation('open_url', { url: String(url) }); },
      startDragging: function () { return operation('start_dragging'); },
      toggleMaximize: function () { return operation('toggle_maximize'); },
      _receive: receive
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  var DRAG = 'data-reelhold-drag-region';
  document.addEventListener('mousedown', function (e) {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(DRAG)) return;
    if (e.detail === 2) operation('toggle_maximize').catch(function () {});
    else if (e.detail === 1) operation('start_dragging').catch(function () {});
  }, true);

  // Answers and events wait until the page's own scripts have run and set up their listeners.
  if (document.readyState === 'complete') post({ kind: 'ready' });
  else window.addEventListener('load', function () { post({ kind: 'ready' }); }, { once: true });
})();
)JS";
    return kScript;
}

}  // namespace reelhold
