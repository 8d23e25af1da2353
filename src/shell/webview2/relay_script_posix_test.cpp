// The WebView2 relay and the page API run together by a script engine
// (node), each document with a double of its web-message channel: what a
// call sends, and which replies settle it. No WebView2 runtime runs on the
// build machines, so this is where the relay's side of the exchange with the
// native backend is checked.

#include "shell/webview2/relay_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "shell/page_api.h"
#include "testing/test_support.h"

namespace korvane::shell::win {
namespace {

// Opens two top documents and a frame, makes one call in each, then sends
// the first document a reply under the second's token, one without a token
// and one under its own; prints what was sent and how the calls settled.
constexpr const char* kHarness = R"JS(
"use strict";
const fs = require("fs");
const [pageApi, relay] = process.argv.slice(2).map((file) => fs.readFileSync(file, "utf8"));
const load = new Function("window", "document", pageApi + "\n" + relay);
const open = (parent) => {
  const webview = new EventTarget();
  const sent = [];
  webview.postMessage = (message) => sent.push(message);
  const window = {chrome: {webview}};
  window.top = parent === undefined ? window : parent.top;
  load(window, new EventTarget());
  const deliver = (data) => {
    const event = new Event("message");
    event.data = data;
    webview.dispatchEvent(event);
  };
  return {window, korvane: window.korvane, sent, deliver};
};
const settled = (promise) => promise.then((value) => ({value}), (error) => ({error}));
(async () => {
  const a = open();
  const b = open();
  const first = settled(a.korvane.invoke("list_folders", {path: "C:\\x"}));
  const second = settled(b.korvane.invoke("scan_folders"));
  // A frame inside a frame: no engine needs to hear it to refuse it.
  const nested = open(open(a).window);
  const framed = settled(nested.korvane.invoke("app.name"));
  const token = (document) => document.sent[0].slice(0, document.sent[0].indexOf(" "));
  a.deliver(token(b) + " " + JSON.stringify({id: 1, ok: true, value: "the other document's"}));
  a.deliver(JSON.stringify({id: 1, ok: true, value: "untagged"}));
  a.deliver(token(a) + " " + JSON.stringify({id: 1, ok: true, value: ["own"]}));
  b.deliver(token(b) + " " + JSON.stringify({id: 1, ok: false, error: "refused"}));
  console.log(JSON.stringify({a: a.sent, b: b.sent, nested: nested.sent, first: await first,
                              second: await second, framed: await framed}));
})();
)JS";

TEST(WebView2RelayTest, CallsAndRepliesTravelUnderTheTokenOfTheirOwnDocumentAndFramesAreRefused) {
  korvane::testing::TempDir folder;
  folder.write("harness.js", kHarness);
  folder.write("page_api.js", kPageApiScript);
  folder.write("relay.js", kRelayScript);
  const std::string command = "node '" + (folder / "harness.js") + "' '" +
                              (folder / "page_api.js") + "' '" + (folder / "relay.js") + "' 2>&1";
  FILE* node = popen(command.c_str(), "r");
  ASSERT_NE(node, nullptr);
  std::string output;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, node)) output.append(buffer, got);
  ASSERT_EQ(pclose(node), 0) << output;

  const auto seen = nlohmann::json::parse(output, nullptr, false);
  ASSERT_FALSE(seen.is_discarded()) << output;
  ASSERT_EQ(seen["a"].size(), 1u) << output;
  ASSERT_EQ(seen["b"].size(), 1u) << output;
  const std::string sent_a = seen["a"][0];
  const std::string sent_b = seen["b"][0];
  const std::regex tagged("([0-9a-f]{32}) (.*)");
  std::smatch a;
  std::smatch b;
  ASSERT_TRUE(std::regex_match(sent_a, a, tagged)) << sent_a;
  ASSERT_TRUE(std::regex_match(sent_b, b, tagged)) << sent_b;
  EXPECT_NE(a[1], b[1]) << "two documents share a token";
  EXPECT_EQ(a[2], R"({"id":1,"cmd":"\"list_folders\"","args":"{\"path\":\"C:\\\\x\"}"})");
  EXPECT_EQ(seen["first"], nlohmann::json::parse(R"({"value":["own"]})"));
  EXPECT_EQ(seen["second"], nlohmann::json::parse(R"({"error":"refused"})"));
  EXPECT_EQ(seen["framed"],
            nlohmann::json::parse(R"({"error":"Command app.name not allowed by ACL"})"));
  EXPECT_EQ(seen["nested"], nlohmann::json::array()) << "a frame's call left its document";
}

}  // namespace
}  // namespace korvane::shell::win
