#include "shell/page_api.h"

namespace korvane::shell {

// The built-ins are taken once, before the page's own scripts run, so a page
// that replaces them later does not change how its calls travel.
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
  // Only the top document may call. A frame gets its refusal here and at
  // once, in the words the native side uses, because an engine may not hear
  // frames nested deeper than one level at all; the native side still judges
  // every call it hears.
  const isTop = window.top === window;
  const pending = Object.create(null);
  let next = 1;
  // Where the backend keeps a large reply aside under a one-time name, it
  // puts the function that takes it, parsed, on the top window; page
  // scripts never see it.
  const take = typeof window.__korvaneTake === "function" ? window.__korvaneTake : null;
  delete window.__korvaneTake;
  listen.call(doc, "korvane:reply", (event) => {
    if (typeof event.detail !== "string") return;
    let reply;
    try { reply = parse(event.detail); } catch (e) { return; }
    if (reply !== null && typeof reply === "object" && typeof reply.take === "string") {
      let taken = null;
      try { taken = take !== null ? take(reply.take) : null; } catch (e) { taken = null; }
      if (taken === null || typeof taken !== "object")
        taken = {id: reply.id, ok: false, error: "the answer was lost on its way to the page"};
      reply = taken;
    }
    if (reply === null || typeof reply !== "object") return;
    const call = pending[reply.id];
    if (call === undefined) return;
    delete pending[reply.id];
    if (reply.ok === true) call.resolve(reply.value); else call.reject(reply.error);
  });
  const invoke = (command, args) => new Promise((resolve, reject) => {
    let message;
    try {
      if (!isTop) {
        reject("Command " + String(command) + " not allowed by ACL");
        return;
      }
      const argsText = stringify(args === undefined ? {} : args);
      const id = next++;
      // The name and the arguments as JSON texts of their own: see bridge.h.
      message = stringify({id, cmd: stringify(String(command)),
                           args: argsText === undefined ? "null" : argsText});
      pending[id] = {resolve, reject};
    } catch (e) {
      reject(String(e && e.message ? e.message : e));
      return;
    }
    dispatch.call(doc, new Event("korvane:call", {detail: message}));
  });
  Object.defineProperty(window, "korvane", {
    value: Object.freeze({invoke}), writable: false, enumerable: false, configurable: false});
})();
)JS";

}  // namespace korvane::shell
