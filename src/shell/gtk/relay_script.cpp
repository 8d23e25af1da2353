#include "shell/gtk/relay_script.h"

namespace korvane::shell::gtk {

// A fulfilled reply is passed on the same way as a rejected one.
const char* const kRelayScript = R"JS(
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.korvane;
  const doc = document;
  const reply = (text) => doc.dispatchEvent(new CustomEvent("korvane:reply", {detail: text}));
  doc.addEventListener("korvane:call", (event) => {
    if (typeof event.detail !== "string") return;
    handler.postMessage({message: event.detail, url: String(window.location.href), top: window.top === window})
        .then((text) => reply(String(text)), (error) => reply(String(error && error.message)));
  });
})();
)JS";

}  // namespace korvane::shell::gtk
