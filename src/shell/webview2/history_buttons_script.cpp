#include "shell/webview2/history_buttons_script.h"

namespace korvane::shell::win {

// The listener goes on the window, in the capture phase, before any page
// script runs: it hears the event first, so no later listener can stop it,
// and a page cannot take away what it never held. The event's button is
// read through the getter as the document had it, so that a page cannot
// hide a back button by redefining MouseEvent's `button`.
const char* const kHistoryButtonsScript = R"JS(
(() => {
  "use strict";
  if (typeof MouseEvent !== "function") return;
  const button = Object.getOwnPropertyDescriptor(MouseEvent.prototype, "button");
  if (button === undefined || typeof button.get !== "function") return;
  const buttonOf = button.get;
  const cancel = Event.prototype.preventDefault;
  const back = 3;
  const forward = 4;
  window.addEventListener("mouseup", (event) => {
    let pressed;
    try { pressed = buttonOf.call(event); } catch (e) { return; }  // not a mouse event
    if (pressed === back || pressed === forward) cancel.call(event);
  }, true);
})();
)JS";

}  // namespace korvane::shell::win
