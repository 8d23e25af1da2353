#include "shell/bridge_scripts_gtk.h"

namespace korvane::shell::gtk {

// The reply to call N arrives as the event "korvane:reply:N" whose detail is
// the native side's text, {"ok":true,"value":V} or {"ok":false,"error":E},
// passed on untouched (answers can be megabytes). A failure rejects the
// promise with E itself (a bare string), not an Error wrapping it.
const char* const kPageApiScript = R"JS(
(() => {
  "use strict";
  if (Object.prototype.hasOwnProperty.call(window, "korvane")) return;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Event = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const doc = document;
  let next = 1;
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
    listen.call(doc, "korvane:reply:" + id, (event) => {
      let reply;
      try { reply = parse(event.detail); } catch (e) { reject("malformed reply"); return; }
      if (reply.ok === true) resolve(reply.value); else reject(reply.error);
    }, {once: true});
    dispatch.call(doc, new Event("korvane:call", {detail}));
  });
  Object.defineProperty(window, "korvane", {
    value: Object.freeze({invoke}), writable: false, enumerable: false, configurable: false});
})();
)JS";

// The native side judges every call by the URL read here, by whether this
// document is the top frame, and by the view's own state. Its answer text
// arrives as the rejection's message (see deliver() in shell_gtk.cpp); a
// fulfilled reply is accepted the same way.
const char* const kRelayScript = R"JS(
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.korvane;
  const doc = document;
  const answer = (id, text) => doc.dispatchEvent(new CustomEvent("korvane:reply:" + id, {detail: text}));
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
      (reply) => answer(call.id, String(reply)),
      (error) => answer(call.id, String(error && error.message)));
  });
})();
)JS";

}  // namespace korvane::shell::gtk
