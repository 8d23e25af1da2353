// drive_page.mjs against a fake DevTools endpoint on loopback: it passes on a
// page that answers as the agent does, and fails, saying why, on every wrong
// answer, missing answer and wrong target.

import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";

import { startFakeDevTools } from "./fake_devtools.mjs";

const DRIVER = path.join(path.dirname(fileURLToPath(import.meta.url)), "drive_page.mjs");
// node 20 and 21 have the WebSocket of node 22 behind a flag.
const NODE_FLAGS = typeof WebSocket === "function" ? [] : ["--experimental-websocket"];
const folder = mkdtempSync(path.join(tmpdir(), "drive-page-"));
after(() => rmSync(folder, { recursive: true }));

const FOLDERS = [
  { label: "Community", path: "C:\\Users\\runner\\AppData\\Roaming\\Microsoft Flight Simulator\\Packages\\Community",
    custom: false, exists: true },
  { label: "Drive", path: "C:\\a\\Drive", custom: true, exists: true },
];
const acl = (command) => `Command ${command} not allowed by ACL`;

function agentPage() {
  return {
    landing: "korvane://localhost/index.html",
    answers: { "app.name": { value: "Korvane Companion" }, "list_folders": { value: FOLDERS } },
    frame: {
      href: "korvane://localhost/index.html?frame",
      api: { "app.name": { error: acl("app.name") }, "list_folders": { error: acl("list_folders") } },
      native: { "app.name": { ok: false, error: acl("app.name") },
                "list_folders": { ok: false, error: acl("list_folders") } },
    },
  };
}

function jsonFile(name, value) {
  const file = path.join(folder, name);
  writeFileSync(file, JSON.stringify(value));
  return file;
}

function runDriver(args) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [...NODE_FLAGS, DRIVER, ...args], { stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("close", (code) => resolve({ code, stdout, stderr }));
  });
}

async function drive(page, args = []) {
  const fake = await startFakeDevTools(page);
  try {
    const run = await runDriver(["--port", String(fake.port), "--timeout", "2", "--call-timeout", "1", ...args]);
    return { ...run, record: fake.record };
  } finally {
    await fake.close();
  }
}

test("passes on the agent's page, found among other targets once the endpoint answers", async () => {
  const page = agentPage();
  page.pollsBeforeReady = 3;
  page.targets = [
    { id: "W", type: "service_worker", url: "korvane://localhost/worker.js", webSocketDebuggerUrl: "ws://127.0.0.1:1/w" },
    { id: "F", type: "iframe", url: "korvane://localhost/index.html?frame", webSocketDebuggerUrl: "ws://127.0.0.1:1/f" },
    { id: "O", type: "page", url: "about:blank", webSocketDebuggerUrl: "ws://127.0.0.1:1/o" },
  ];
  page.pageIndex = 1;
  const run = await drive(page, ["--expect-folders", jsonFile("same.json", FOLDERS)]);
  assert.equal(run.code, 0, run.stderr);
  assert.match(run.stdout, /app\.name: "Korvane Companion"/);
  assert.match(run.stdout, /list_folders: 2 folder/);
  assert.match(run.stdout, /every check passed/);
  assert.ok(run.record.polls > 3);
  assert.deepEqual(run.record.origins, [undefined], "one connection, naming no origin");
  assert.equal(run.record.frames.length, 1);
  assert.ok(run.record.frames[0].removed, "the driver takes its iframe away again");
});

test("a wrong, refused or missing answer fails with what was expected and what came", async (t) => {
  const cases = [
    { name: "another application name", change: (p) => (p.answers["app.name"] = { value: "Korvane" }),
      error: /app\.name in the landing page: expected "Korvane Companion", got \{"ok":true,"value":"Korvane"\}/ },
    { name: "app.name refused", change: (p) => (p.answers["app.name"] = { error: acl("app.name") }),
      error: /app\.name in the landing page: expected .*"ok":false/ },
    { name: "list_folders failing", change: (p) => (p.answers["list_folders"] = { error: "disk gone" }),
      error: /list_folders in the landing page failed: .*disk gone/ },
    { name: "a malformed folder entry",
      change: (p) => (p.answers["list_folders"] = { value: [{ label: "x", path: "y", custom: "no", exists: true }] }),
      error: /folder entries of label, path, custom and exists/ },
    { name: "a list other than korvane-cli's", args: () => ["--expect-folders", jsonFile("other.json", FOLDERS.slice(1))],
      error: /list_folders in the landing page: expected .*korvane-cli's answer/ },
    { name: "a top call that never settles", change: (p) => delete p.answers["list_folders"],
      error: /invoke\("list_folders"\) in the landing page: no answer within 1 s/ },
    { name: "a frame whose page API lets the call through",
      change: (p) => (p.frame.api["app.name"] = { value: "Korvane Companion" }),
      error: /app\.name from an iframe through window\.korvane: expected the refusal "Command app\.name not allowed by ACL"/ },
    { name: "a frame's call answered by the native side",
      change: (p) => (p.frame.native["list_folders"] = { ok: true, value: FOLDERS }),
      error: /list_folders from an iframe, past the page API: expected the refusal/ },
    { name: "a frame's refusal in other words",
      change: (p) => (p.frame.native["app.name"] = { ok: false, error: "refused" }),
      error: /app\.name from an iframe, past the page API: expected the refusal .*"refused"/ },
    { name: "frame calls that the native side never answers", change: (p) => (p.frame.native = {}),
      error: /app\.name from an iframe, past the page API: the native side sent no reply/ },
    { name: "an iframe that did not load the agent's page", change: (p) => (p.frame.href = "about:blank"),
      error: /the iframe did not load the agent's page .*"about:blank"/ },
    { name: "a window that went on to the service", change: (p) => (p.landing = "https://korvane.app/scan"),
      error: /no landing page .* within 2 s; last seen: pages https:\/\/korvane\.app\/scan\. .*production host/ },
    { name: "a connection that drops", change: (p) => (p.closeOnEvaluate = true),
      error: /reading the page: the DevTools connection closed/ },
    { name: "a page whose DevTools address is not on loopback",
      change: (p) => (p.socketHost = "192.0.2.7:9222"), error: /not on loopback: "ws:\/\/192\.0\.2\.7:9222/ },
    { name: "a page that another DevTools client holds", change: (p) => (p.socketHost = null),
      error: /no DevTools address: is another DevTools client attached/ },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = agentPage();
      if (c.change) c.change(page);
      const run = await drive(page, c.args ? c.args() : []);
      assert.equal(run.code, 1, run.stdout + run.stderr);
      assert.match(run.stderr, /^drive_page: FAILED: /);
      assert.match(run.stderr, c.error);
      assert.doesNotMatch(run.stdout, /every check passed/);
    });
  }
});

test("nothing listening on the port fails within the page time-out", async () => {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  const run = await runDriver(["--port", String(port), "--timeout", "0.5"]);
  assert.equal(run.code, 1);
  assert.match(run.stderr, /no landing page .* within 0\.5 s; last seen: ECONNREFUSED\. .*--remote-debugging-port=/);
});

test("wrong usage exits with 2 before connecting anywhere", async (t) => {
  const cases = [
    [[], /--port is required/],
    [["--port", "http"], /--port takes a port number/],
    [["--port", "70000"], /--port takes a port number/],
    [["--port", "9222", "--timeout", "-1"], /--timeout takes a number of seconds/],
    [["--port", "9222", "--expect-folders", path.join(folder, "absent.json")], /cannot read/],
    [["--port", "9222", "--verbose"], /unknown option --verbose/],
    [["--port"], /--port needs a value/],
  ];
  for (const [args, error] of cases) {
    await t.test(args.join(" ") || "no arguments", async () => {
      const run = await runDriver(args);
      assert.equal(run.code, 2);
      assert.match(run.stderr, error);
      assert.match(run.stderr, /usage: node drive_page\.mjs --port PORT/);
    });
  }
});
