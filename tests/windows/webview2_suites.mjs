#!/usr/bin/env node
// Prints the gtest filter of the WebView2 engine's test suites, read from
// their sources, so that the Windows workflow runs them as a step of their
// own (and everything else with the negative filter) without a list to keep
// up by hand:
//
//   node webview2_suites.mjs SOURCE-DIR     ->  BackendTest.*:StartupTest.*:...
//
// The engine's tests are its own (src/shell/webview2/*_win_test.cpp) and
// those that run the built agent (src/main/windows/agent_window_win_test.cpp).
// A parameterized suite is named as gtest names it, Prefix/Suite. Exits with 1
// when it finds no suite, since an empty filter would select everything.

import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";

const ENGINE_FOLDER = "src/shell/webview2";
const AGENT_TESTS = ["src/main/windows/agent_window_win_test.cpp"];

function suitesOf(text) {
  const suites = [];
  for (const [, kind, suite] of text.matchAll(/^\s*TEST(_F|_P)?\(\s*(\w+)\s*,/gm))
    if (kind !== "_P") suites.push(suite);
  for (const [, prefix, suite] of text.matchAll(/\bINSTANTIATE_TEST_SUITE_P\(\s*(\w+)\s*,\s*(\w+)\s*,/g))
    suites.push(`${prefix}/${suite}`);
  return suites;
}

function webview2Suites(source) {
  const engine = readdirSync(path.join(source, ENGINE_FOLDER))
    .filter((name) => name.endsWith("_win_test.cpp"))
    .sort()
    .map((name) => path.join(ENGINE_FOLDER, name));
  const suites = new Set();
  for (const file of [...engine, ...AGENT_TESTS])
    for (const suite of suitesOf(readFileSync(path.join(source, file), "utf8"))) suites.add(suite);
  return [...suites];
}

if (process.argv.length !== 3) {
  process.stderr.write("usage: node webview2_suites.mjs SOURCE-DIR\n");
  process.exitCode = 2;
} else {
  let suites = [];
  try {
    suites = webview2Suites(process.argv[2]);
  } catch (error) {
    process.stderr.write(`webview2_suites: ${error.message}\n`);
  }
  if (suites.length === 0) {
    process.stderr.write(`webview2_suites: no WebView2 test suite found in ${process.argv[2]}\n`);
    process.exitCode = 1;
  } else {
    process.stdout.write(suites.map((suite) => `${suite}.*`).join(":") + "\n");
  }
}
