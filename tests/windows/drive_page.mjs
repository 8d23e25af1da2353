#!/usr/bin/env node
// Drives the agent's landing page over the DevTools protocol, so that one run
// on a machine with the real WebView2 runtime checks the command bridge end to
// end: the page API, the relay, the native side's access check and answers.
//
//   node drive_page.mjs --port PORT [--expect-folders FILE]
//                       [--timeout SECONDS] [--call-timeout SECONDS]
//
// The agent must already run with
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=PORT, from a
// build whose production host cannot resolve, so that its window stays on the
// landing page. The driver finds that page in http://127.0.0.1:PORT/json,
// evaluates window.korvane.invoke("app.name") and invoke("list_folders") in it,
// then makes the same calls from an iframe of the agent's own origin, once
// through the page API and once past it, straight to the relay: both must be
// refused with the access policy's text. --expect-folders names a file with
// the list_folders answer that korvane-cli gave on the same machine.
//
// Exit status: 0 when every check passed; 1 with the reason on standard error
// when one failed or timed out; 2 on wrong usage. Needs a global WebSocket
// (node 22 or later).

import { readFileSync } from "node:fs";
import { isDeepStrictEqual } from "node:util";

const LANDING_PREFIX = "korvane://localhost/";
const FRAME_URL = LANDING_PREFIX + "index.html?frame";
const APP_NAME = "Korvane Companion";
const refusal = (command) => `Command ${command} not allowed by ACL`;
const COMMANDS = ["app.name", "list_folders"];

class DriveError extends Error {}
class UsageError extends Error {}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const seconds = (ms) => `${ms / 1000} s`;
const show = (value) => (value === undefined ? "nothing" : JSON.stringify(value));
const describe = (error) =>
  error && error.cause && error.cause.code ? error.cause.code : String((error && error.message) || error);

function parseArguments(argv) {
  const options = { pageTimeoutMs: 60000, callTimeoutMs: 20000, expectFolders: undefined };
  const positiveSeconds = (name, text) => {
    const value = Number(text);
    if (!(value > 0) || !Number.isFinite(value)) throw new UsageError(`${name} takes a number of seconds`);
    return value * 1000;
  };
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i];
    const value = argv[i + 1];
    if (!["--port", "--expect-folders", "--timeout", "--call-timeout"].includes(name))
      throw new UsageError(`unknown option ${name}`);
    if (value === undefined) throw new UsageError(`${name} needs a value`);
    if (name === "--port") {
      if (!/^[0-9]+$/.test(value) || Number(value) < 1 || Number(value) > 65535)
        throw new UsageError(`--port takes a port number, not ${value}`);
      options.port = Number(value);
    } else if (name === "--expect-folders") {
      let text;
      try {
        text = readFileSync(value, "utf8").replace(/^\uFEFF/, "");
      } catch (error) {
        throw new UsageError(`cannot read ${value}: ${error.message}`);
      }
      try {
        options.expectFolders = JSON.parse(text);
      } catch (error) {
        throw new UsageError(`${value} is not JSON: ${error.message}`);
      }
    } else if (name === "--timeout") {
      options.pageTimeoutMs = positiveSeconds(name, value);
    } else {
      options.callTimeoutMs = positiveSeconds(name, value);
    }
  }
  if (options.port === undefined) throw new UsageError("--port is required");
  return options;
}

// The runtime answers on loopback only; a target that names any other host is
// not followed.
function loopbackSocketUrl(text) {
  let url;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  const loopback = ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
  return url.protocol === "ws:" && loopback ? url.href : null;
}

async function findLandingPage(port, timeoutMs) {
  const list = `http://127.0.0.1:${port}/json`;
  const deadline = Date.now() + timeoutMs;
  let seen = "nothing answered";
  for (;;) {
    try {
      const response = await fetch(list, { signal: AbortSignal.timeout(5000) });
      if (!response.ok) {
        seen = `HTTP status ${response.status}`;
      } else {
        const targets = await response.json();
        if (!Array.isArray(targets)) throw new Error("an answer that is not a list of targets");
        const pages = targets.filter((t) => t && t.type === "page" && typeof t.url === "string");
        const landing = pages.find((t) => t.url.startsWith(LANDING_PREFIX));
        if (landing) {
          // The runtime leaves the address out while another client is attached.
          if (typeof landing.webSocketDebuggerUrl !== "string")
            throw new DriveError("the landing page has no DevTools address: is another DevTools client attached to it?");
          const socket = loopbackSocketUrl(landing.webSocketDebuggerUrl);
          if (!socket)
            throw new DriveError(`the landing page's DevTools address is not on loopback: ${show(landing.webSocketDebuggerUrl)}`);
          return { url: landing.url, socket };
        }
        seen = pages.length ? `pages ${pages.map((t) => t.url).join(", ")}` : "no page";
      }
    } catch (error) {
      if (error instanceof DriveError) throw error;
      seen = describe(error);
    }
    if (Date.now() >= deadline) {
      throw new DriveError(
        `no landing page (${LANDING_PREFIX}...) at ${list} within ${seconds(timeoutMs)}; last seen: ${seen}. ` +
          "Was the agent started with WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=--remote-debugging-port=" +
          `${port}, with no other copy of it running, and from a build whose production host cannot resolve?`);
    }
    await sleep(250);
  }
}

// One DevTools connection: numbered commands, each answered once or timed out.
class Session {
  static open(url, timeoutMs) {
    return new Promise((resolve, reject) => {
      const socket = new WebSocket(url);
      const timer = setTimeout(() => {
        socket.close();
        reject(new DriveError(`the DevTools connection to ${url} did not open within ${seconds(timeoutMs)}`));
      }, timeoutMs);
      socket.addEventListener("open", () => {
        clearTimeout(timer);
        resolve(new Session(socket));
      });
      socket.addEventListener("error", () => {
        clearTimeout(timer);
        reject(new DriveError(`the DevTools connection to ${url} failed`));
      });
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.pending = new Map();
    this.closed = null;
    socket.addEventListener("message", (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      const waiting = this.pending.get(message.id);
      if (!waiting) return;  // an event, or an answer that came too late
      this.pending.delete(message.id);
      waiting.settle(message);
    });
    socket.addEventListener("close", (event) => {
      this.closed = `the DevTools connection closed (code ${event.code})`;
      for (const waiting of this.pending.values()) waiting.settle({ closed: this.closed });
      this.pending.clear();
    });
  }

  call(method, params, timeoutMs, what) {
    if (this.closed) return Promise.reject(new DriveError(`${what}: ${this.closed}`));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.pending.delete(id);
        reject(new DriveError(`${what}: no answer within ${seconds(timeoutMs)}`));
      }, timeoutMs);
      this.pending.set(id, {
        settle: (message) => {
          clearTimeout(timer);
          if (message.closed) reject(new DriveError(`${what}: ${message.closed}`));
          else if (message.error) reject(new DriveError(`${what}: DevTools refused ${method}: ${show(message.error)}`));
          else resolve(message.result);
        },
      });
      this.socket.send(JSON.stringify({ id, method, params }));
    });
  }

  close() {
    this.socket.close();
  }
}

// Evaluates in the page's own script world and waits for the promise the
// expression gives; the value comes back as JSON.
async function evaluate(session, expression, timeoutMs, what) {
  const result = await session.call(
    "Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, timeoutMs, what);
  if (!result || typeof result !== "object") throw new DriveError(`${what}: an empty DevTools answer`);
  if (result.exceptionDetails) {
    const details = result.exceptionDetails;
    const text = (details.exception && details.exception.description) || details.text;
    throw new DriveError(`${what}: the page threw ${text}`);
  }
  return result.result ? result.result.value : undefined;
}

// Settles to {ok, value} or {ok, error}, so a rejection is an answer to check
// rather than an exception of the evaluation.
const settled = (call) =>
  `(${call}).then((value) => ({ok: true, value}), ` +
  `(error) => ({ok: false, error: typeof error === "string" ? error : String(error)}))`;

async function waitForPageApi(session, timeoutMs, callTimeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const state = await evaluate(
      session,
      `({href: location.href, api: typeof (window.korvane && window.korvane.invoke)})`,
      callTimeoutMs, "reading the page");
    if (!state || typeof state.href !== "string" || !state.href.startsWith(LANDING_PREFIX))
      throw new DriveError(`the window left the landing page for ${show(state && state.href)}`);
    if (state.api === "function") return;
    if (Date.now() >= deadline)
      throw new DriveError(`the landing page has no window.korvane.invoke after ${seconds(timeoutMs)}`);
    await sleep(250);
  }
}

function checkFolderList(value, expected) {
  const keys = ["custom", "exists", "label", "path"];
  if (!Array.isArray(value)) return `a list of folders, not ${show(value)}`;
  for (const entry of value) {
    const wellFormed =
      entry !== null && typeof entry === "object" &&
      isDeepStrictEqual(Object.keys(entry).sort(), keys) &&
      typeof entry.label === "string" && typeof entry.path === "string" &&
      typeof entry.custom === "boolean" && typeof entry.exists === "boolean";
    if (!wellFormed) return `folder entries of label, path, custom and exists, not ${show(entry)}`;
  }
  if (expected !== undefined && !isDeepStrictEqual(value, expected))
    return `${show(expected)} (korvane-cli's answer), not ${show(value)}`;
  return null;
}

async function checkTopCalls(session, options) {
  const lines = [];
  const call = (command) =>
    evaluate(session, settled(`window.korvane.invoke(${JSON.stringify(command)})`), options.callTimeoutMs,
      `window.korvane.invoke(${JSON.stringify(command)}) in the landing page`);

  const name = await call("app.name");
  if (!isDeepStrictEqual(name, { ok: true, value: APP_NAME }))
    throw new DriveError(`app.name in the landing page: expected ${show(APP_NAME)}, got ${show(name)}`);
  lines.push(`app.name: ${show(name.value)}`);

  const folders = await call("list_folders");
  if (!folders || folders.ok !== true)
    throw new DriveError(`list_folders in the landing page failed: ${show(folders)}`);
  const wrong = checkFolderList(folders.value, options.expectFolders);
  if (wrong) throw new DriveError(`list_folders in the landing page: expected ${wrong}`);
  lines.push(`list_folders: ${folders.value.length} folder(s), ${show(folders.value)}`);
  return lines;
}

// An iframe of the agent's own origin, so that only being a frame tells it
// from the landing page. Each command goes once through the frame's page API
// and once straight to its relay, as a hostile script in a frame could; the
// second is answered by the native side, whose refusal a frame must get back.
function frameExpression(waitMs) {
  return `(async () => {
  const frame = document.createElement("iframe");
  const loaded = new Promise((resolve) => frame.addEventListener("load", resolve, {once: true}));
  frame.src = ${JSON.stringify(FRAME_URL)};
  document.body.appendChild(frame);
  await loaded;
  const win = frame.contentWindow;
  const outcome = {href: null, calls: {}};
  try {
    try { outcome.href = win.location.href; } catch (error) { outcome.href = "unreadable: " + error; }
    let id = 7000;
    for (const command of ${JSON.stringify(COMMANDS)}) {
      const api = win.korvane && typeof win.korvane.invoke === "function"
        ? await ${settled("win.korvane.invoke(command)")}
        : {missing: true};
      const callId = ++id;
      const native = await new Promise((resolve) => {
        const timer = setTimeout(() => resolve({unanswered: true}), ${waitMs});
        win.document.addEventListener("korvane:reply", (event) => {
          let reply = null;
          try { reply = JSON.parse(event.detail); } catch (error) { return; }
          if (reply && reply.id === callId) { clearTimeout(timer); resolve(reply); }
        });
        win.document.dispatchEvent(new win.CustomEvent("korvane:call", {detail: JSON.stringify(
          {id: callId, cmd: JSON.stringify(command), args: "{}"})}));
      });
      outcome.calls[command] = {api, native};
    }
    return outcome;
  } finally {
    frame.remove();
  }
})()`;
}

async function checkFrameCalls(session, options) {
  // The page's own waits together end well before the driver's, so a missing
  // native answer is reported as such rather than as a DevTools time-out.
  const waitMs = Math.max(100, Math.floor(options.callTimeoutMs / (2 * COMMANDS.length)));
  const outcome = await evaluate(session, frameExpression(waitMs), options.callTimeoutMs, "the calls from an iframe");
  if (!outcome || typeof outcome.href !== "string" || !outcome.href.startsWith(LANDING_PREFIX))
    throw new DriveError(`the iframe did not load the agent's page ${FRAME_URL}: it shows ${show(outcome && outcome.href)}`);
  const lines = [];
  for (const command of COMMANDS) {
    const { api, native } = outcome.calls[command] || {};
    const expected = refusal(command);
    if (!isDeepStrictEqual(api, { ok: false, error: expected }))
      throw new DriveError(`${command} from an iframe through window.korvane: expected the refusal ${show(expected)}, got ${show(api)}`);
    if (native && native.unanswered)
      throw new DriveError(`${command} from an iframe, past the page API: the native side sent no reply within ${seconds(waitMs)}`);
    if (!native || native.ok !== false || native.error !== expected)
      throw new DriveError(`${command} from an iframe, past the page API: expected the refusal ${show(expected)}, got ${show(native)}`);
    lines.push(`${command} from an iframe: refused, by the page API and by the native side`);
  }
  return lines;
}

async function drivePage(options) {
  const page = await findLandingPage(options.port, options.pageTimeoutMs);
  const session = await Session.open(page.socket, options.callTimeoutMs);
  try {
    await waitForPageApi(session, options.pageTimeoutMs, options.callTimeoutMs);
    const lines = [`landing page: ${page.url}`];
    lines.push(...(await checkTopCalls(session, options)));
    lines.push(...(await checkFrameCalls(session, options)));
    return lines;
  } finally {
    session.close();
  }
}

async function main() {
  let options;
  try {
    options = parseArguments(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`drive_page: ${error.message}\n` +
      "usage: node drive_page.mjs --port PORT [--expect-folders FILE] [--timeout SECONDS] [--call-timeout SECONDS]\n");
    return 2;
  }
  if (typeof WebSocket !== "function") {
    process.stderr.write(`drive_page: node ${process.version} has no global WebSocket; use node 22 or later\n`);
    return 2;
  }
  try {
    for (const line of await drivePage(options)) process.stdout.write(`drive_page: ${line}\n`);
    process.stdout.write("drive_page: every check passed\n");
    return 0;
  } catch (error) {
    process.stderr.write(`drive_page: FAILED: ${error instanceof DriveError ? error.message : error.stack}\n`);
    return 1;
  }
}

process.exitCode = await main();
