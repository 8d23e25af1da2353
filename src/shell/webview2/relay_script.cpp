#include "shell/webview2/relay_script.h"

namespace korvane::shell::win {

// WebView2 has no script world that the page cannot reach, so the relay
// proves nothing about the caller: the native side judges each message by
// what WebView2 itself reports (which event, the source URL) and by the
// view's own source.
//
// Each document's relay makes a random token and sends "<token> <message>";
// the reply comes back as "<token> <reply>", and a relay hands on only
// replies with its own token. Call ids restart at 1 in every document, so a
// reply that WebView2 delivers to the next document while a navigation
// commits would otherwise settle that document's call of the same id.
const char* const kRelayScript = R"JS(
(() => {
  "use strict";
  const webview = window.chrome && window.chrome.webview;
  if (!webview) return;
  const doc = document;
  const Event = CustomEvent;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const startsWith = String.prototype.startsWith;
  const slice = String.prototype.slice;
  const post = webview.postMessage.bind(webview);
  const words = crypto.getRandomValues(new Uint32Array(4));
  let token = "";
  for (let i = 0; i < words.length; i++) token += words[i].toString(16).padStart(8, "0");
  const prefix = token + " ";
  doc.addEventListener("korvane:call", (event) => {
    if (typeof event.detail === "string") post(prefix + event.detail);
  });
  webview.addEventListener("message", (event) => {
    const data = event.data;
    if (typeof data !== "string" || !startsWith.call(data, prefix)) return;
    dispatch.call(doc, new Event("korvane:reply", {detail: slice.call(data, prefix.length)}));
  });
})();
)JS";

}  // namespace korvane::shell::win
