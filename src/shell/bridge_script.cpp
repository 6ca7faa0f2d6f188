/*
 * Supplies the page-side half of the bridge as one JavaScript text. The script sends calls as JSON
 * strings through the reelhold WebKit message handler, each tagged with an id from a counter that
 * listeners share. Answers, list parts and events come back in batches through the frozen
 * __REELHOLD__._receive. The script announces itself with a ready message only once the page's
 * load event has passed.
 */
#include "shell/bridge_script.hpp"

namespace reelhold {

// The text is a static constexpr literal, so the returned view stays valid for the whole program.
std::string_view bridge_script() {
    // A long list answer arrives as part messages followed by a final answer. The parts and the
    // value are flattened one level, so parts [a, b] and [c] with value [d] resolve to [a, b, c,
    // d], while only a copy of the first part reaches onLeading. Answers or parts whose id is not
    // pending are dropped. Event handlers run from a snapshot of the listener map, so a handler
    // stopped during delivery still receives that event, and an exception in any handler is only
    // logged.
    static constexpr std::string_view kScript = R"JS((function () {
  'use strict';
  if (window.__REELHOLD__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reelhold;
  if (!channel) return;
  var nextId = 1;
  var pending = new Map();
  var listeners = new Map();
  // The leading elements of long list answers still on their way, by call id.
  var parts = new Map();

  function post(message) { channel.postMessage(JSON.stringify(message)); }

  function call(message, onLeading) {
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      message.id = id;
      pending.set(id, {
        resolve: resolve,
        reject: reject,
        onLeading: typeof onLeading === 'function' ? onLeading : null
      });
      try {
        post(message);
      } catch (e) {
        pending.delete(id);
        reject(String(e && e.message || e));
      }
    });
  }

  // `onLeading`, when given, is handed the first part of a long list answer once, as soon as it
  // arrives; the call still resolves with the whole list.
  function invoke(cmd, args, onLeading) {
    return call({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args },
                onLeading);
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

  // Answers true when the message reached anyone: a waiting call or a listener, and 'leading' when
  // it was the first part of an answer and reached the call's handler for it. Parts are kept until
  // the answer with the rest arrives.
  function handOn(message) {
    if (Object.prototype.hasOwnProperty.call(message, 'event')) {
      var forEvent = listeners.get(message.event);
      if (!forEvent || forEvent.size === 0) return false;
      Array.from(forEvent.entries()).forEach(function (entry) {
        try {
          entry[1]({ event: message.event, id: entry[0], payload: message.payload });
        } catch (e) {
          console.error(e);
        }
      });
      return true;
    }
    var waiting = pending.get(message.id);
    if (Object.prototype.hasOwnProperty.call(message, 'part')) {
      if (!waiting) return false;
      if (!parts.has(message.id)) parts.set(message.id, []);
      parts.get(message.id).push(message.part);
      var onLeading = waiting.onLeading;
      if (!onLeading) return false;
      waiting.onLeading = null;
      try {
        onLeading(message.part.slice());
      } catch (e) {
        console.error(e);
      }
      return 'leading';
    }
    var leading = parts.get(message.id);
    parts.delete(message.id);
    if (!waiting) return false;
    pending.delete(message.id);
    if (!message.ok) waiting.reject(message.error);
    else if (leading) waiting.resolve(Array.prototype.concat.apply([], leading.concat([message.value])));
    else waiting.resolve(message.value);
    return true;
  }

  // Messages come in batches. After one that reached anyone, the rest wait for a new turn of
  // the event loop, so the promise callbacks it started run first: a job's event never reaches
  // the page before the code awaiting the call that started the job has run. The turns also let
  // the page draw and take input during a flood.
  var inbox = [];
  var next = 0;
  var turn = new MessageChannel();
  var turnAsked = false;
  turn.port1.onmessage = function () {
    turnAsked = false;
    drain();
  };

  // After the first part of a long list, the rest waits until the page has drawn a frame, so the
  // list's first entries show while the rest is still taken in. A page that draws no frames (a
  // hidden window) goes on after a short wait.
  function afterFrame() {
    turnAsked = true;
    var asked = false;
    function go() {
      if (asked) return;
      asked = true;
      turn.port2.postMessage(null);
    }
    requestAnimationFrame(function () { setTimeout(go, 0); });
    setTimeout(go, 100);
  }

  function drain() {
    while (next < inbox.length) {
      var message = inbox[next];
      inbox[next++] = undefined;
      var reached = handOn(message);
      if (reached === 'leading') {
        afterFrame();
        break;
      }
      if (reached && next < inbox.length) {
        turnAsked = true;
        turn.port2.postMessage(null);
        break;
      }
    }
    if (next === inbox.length) {
      inbox = [];
      next = 0;
    } else if (next > 4096 && next * 2 > inbox.length) {
      inbox = inbox.slice(next);
      next = 0;
    }
  }

  function receive(batch) {
    for (var i = 0; i < batch.length; i++) inbox.push(batch[i]);
    if (!turnAsked) drain();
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
    // While a turn is pending, receive only queues messages. drain cuts off the spent front of the
    // inbox once more than 4096 entries are spent and they make up over half of it, so 5000 spent
    // of 8000 leaves 3000. After a leading part, the next turn comes one frame later or after 100
    // ms, whichever is first.
    return kScript;
}

}  // namespace reelhold
