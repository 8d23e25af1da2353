// The history buttons' script run by a script engine (node) against a double
// of a document's window and its MouseEvent: which events it cancels, and
// that a page's own scripts, which run after it, cannot undo that.

#include "shell/webview2/history_buttons_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/node_runner_posix.h"

namespace korvane::shell::win {
namespace {

using korvane::testing::run_with_node;

// MouseEvent as a document has it: `button` is a getter on the prototype
// that throws for any other event. A page's scripts come after the
// injected one: they add their own capture listener on the window, which
// stops the event, and then hide the button behind a getter of their own.
constexpr const char* kHarness = R"JS(
"use strict";
const fs = require("fs");
const script = fs.readFileSync(process.argv[2], "utf8");
const buttons = new WeakMap();
class MouseEvent extends Event {
  constructor(type, init = {}) {
    super(type, init);
    buttons.set(this, init.button === undefined ? 0 : init.button);
  }
}
Object.defineProperty(MouseEvent.prototype, "button", {
  configurable: true,
  get() {
    if (!buttons.has(this)) throw new TypeError("Illegal invocation");
    return buttons.get(this);
  },
});
const window = new EventTarget();
const added = [];
const add = window.addEventListener.bind(window);
window.addEventListener = (type, listener, options) => {
  added.push({type, capture: options === true || (options !== undefined && options.capture === true)});
  add(type, listener, options);
};
new Function("window", "MouseEvent", "Event", script)(window, MouseEvent, Event);
const cancelled = (type, button) => {
  const event = new MouseEvent(type, {button, cancelable: true});
  window.dispatchEvent(event);
  return event.defaultPrevented;
};
const out = {added: added.slice(), mouseup: [], mousedown: cancelled("mousedown", 3)};
for (let button = 0; button <= 4; button++) out.mouseup.push(cancelled("mouseup", button));
const plain = new Event("mouseup", {cancelable: true});
window.dispatchEvent(plain);
out.notAMouseEvent = plain.defaultPrevented;
const heard = [];
window.addEventListener("mouseup", (event) => {
  heard.push(event.type);
  event.stopImmediatePropagation();
}, true);
Object.defineProperty(MouseEvent.prototype, "button", {get() { return 0; }});
out.afterThePage = [cancelled("mouseup", 3), cancelled("mouseup", 4)];
out.pageHeard = heard;
console.log(JSON.stringify(out));
)JS";

// The runtime's default action for the mouseup of the back (3) and forward
// (4) buttons walks the history unless the event is cancelled, as for any
// default action; the other buttons and the press stay the page's.
TEST(WebView2HistoryButtonsTest, TheBackAndForwardButtonsMouseupIsCancelledWhateverThePageDoes) {
  const auto seen = run_with_node(kHarness, {kHistoryButtonsScript});
  ASSERT_TRUE(seen.is_object()) << seen;
  EXPECT_EQ(seen["added"], nlohmann::json::parse(R"([{"type":"mouseup","capture":true}])"))
      << "not heard first, in the capture phase on the window";
  EXPECT_EQ(seen["mouseup"], nlohmann::json::parse("[false,false,false,true,true]"))
      << "buttons 0 to 4";
  EXPECT_EQ(seen["mousedown"], false);
  EXPECT_EQ(seen["notAMouseEvent"], false);
  EXPECT_EQ(seen["afterThePage"], nlohmann::json::parse("[true,true]"));
  EXPECT_EQ(seen["pageHeard"], nlohmann::json::array({"mouseup", "mouseup"}))
      << "the page no longer hears the buttons";
}

}  // namespace
}  // namespace korvane::shell::win
