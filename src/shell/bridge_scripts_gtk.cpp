#include "shell/bridge_scripts_gtk.h"

namespace korvane::shell::gtk {

// Replies arrive as {"id":N,"ok":true,"value":V} or {"id":N,"ok":false,
// "error":E}; a failure rejects the promise with E itself (a bare string), not
// an Error wrapping it.
const char* const kPageApiScript = R"JS(
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "korvane")) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Event = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const doc = document;
  const pending = new Map();
  let next = 1;
  doc.addEventListener("korvane:reply", (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try { reply = parse(event.detail); } catch (e) { return; }
    const entry = pending.get(reply.id);
    if (entry === undefined) return;
    pending.delete(reply.id);
    if (reply.ok === true) entry.resolve(reply.value); else entry.reject(reply.error);
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    const id = next++;
    let detail;
    try {
      const argsText = stringify(args === undefined ? {} : args);
      detail = stringify({id, cmd: String(command), args: argsText === undefined ? "null" : argsText});
    } catch (e) {
      reject(String(e && e.message ? e.message : e));
      return;
    }
    pending.set(id, {resolve, reject});
    dispatch.call(doc, new Event("korvane:call", {detail}));
  });
  Object.defineProperty(window, "korvane", {
    value: Object.freeze({invoke}), writable: false, enumerable: false, configurable: false});
})();
)JS";

// The native side judges every call by the URL read here, by whether this
// document is the top frame, and by the view's own state.
const char* const kRelayScript = R"JS(
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.korvane;
  const doc = document;
  const answer = (id, rest) =>
    doc.dispatchEvent(new CustomEvent("korvane:reply", {detail: '{"id":' + JSON.stringify(id) + "," + rest}));
  doc.addEventListener("korvane:call", (event) => {
    if (typeof event.detail !== "string") return;
    let call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (call === null || typeof call !== "object" || typeof call.id !== "number") return;
    const message = {
      cmd: String(call.cmd),
      args: String(call.args),
      url: String(window.location.href),
      top: window.top === window,
    };
    handler.postMessage(message).then(
      (reply) => answer(call.id, String(reply).slice(1)),
      (error) => answer(call.id, '"ok":false,"error":' + JSON.stringify(String(error && error.message))+ "}"));
  });
})();
)JS";

}  // namespace korvane::shell::gtk
