// webview2_suites.mjs on a small source tree: the suites of the engine's
// Windows tests and of the built agent's, as gtest names them, and nothing
// else; a tree without them is an error, not an empty filter.

import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const LISTER = path.join(path.dirname(fileURLToPath(import.meta.url)), "webview2_suites.mjs");

function tree(files) {
  const root = mkdtempSync(path.join(tmpdir(), "webview2-suites-"));
  for (const [name, text] of Object.entries(files)) {
    mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    writeFileSync(path.join(root, name), text);
  }
  return root;
}

const list = (...args) => spawnSync(process.execPath, [LISTER, ...args], { encoding: "utf8" });

test("names every suite of the engine's and the agent's Windows tests once, in file order", () => {
  const root = tree({
    "src/shell/webview2/backend_win_test.cpp": [
      "// TEST(Commented, Out) is not a test",
      "TEST_F(BackendTest, One) {}",
      "TEST_F(BackendTest, Two) {}",
      "  TEST(RuntimeTest, Old) {}",
      "TEST_P(Orders, Each) {}",
      "INSTANTIATE_TEST_SUITE_P(Documented, Orders,",
      "                         testing::ValuesIn(kOrders));",
    ].join("\n"),
    "src/shell/webview2/picker_win_test.cpp": "TEST(PickerTest, Opens) {}\n",
    "src/shell/webview2/relay_script_posix_test.cpp": "TEST(RelayTest, Linux) {}\n",
    "src/main/windows/agent_window_win_test.cpp": "TEST(AgentWindowTest, Opens) {}\n",
    "src/main/windows/resources_win_test.cpp": "TEST_F(ResourcesTest, Icon) {}\n",
  });
  try {
    const run = list(root);
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout, "BackendTest.*:RuntimeTest.*:Documented/Orders.*:PickerTest.*:AgentWindowTest.*\n");
  } finally {
    rmSync(root, { recursive: true });
  }
});

test("a tree without the tests fails rather than printing a filter", () => {
  const cases = [
    ["no engine folder", {}, /no WebView2 test suite found/],
    ["the agent's tests gone", { "src/shell/webview2/a_win_test.cpp": "TEST(ATest, X) {}\n" }, /agent_window_win_test\.cpp/],
    ["files without suites", { "src/shell/webview2/a_win_test.cpp": "",
                               "src/main/windows/agent_window_win_test.cpp": "" }, /no WebView2 test suite found/],
  ];
  for (const [name, files, error] of cases) {
    const root = tree(files);
    try {
      const run = list(root);
      assert.equal(run.status, 1, name);
      assert.equal(run.stdout, "", name);
      assert.match(run.stderr, error, name);
    } finally {
      rmSync(root, { recursive: true });
    }
  }
  assert.equal(list().status, 2);
});
