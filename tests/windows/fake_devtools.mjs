// A stand-in for the runtime's DevTools endpoint on loopback, for testing
// drive_page.mjs without Windows: GET /json lists targets, and a target's
// WebSocket answers Runtime.evaluate by really evaluating the expression in a
// small scripted page (a vm context), so the driver's own page scripts run.
//
// The page is described by the test:
//   landing      the top document's URL
//   answers      command -> what window.korvane.invoke settles with:
//                {value} resolves, {error} rejects, absent never settles
//   frame        {href, api: command -> as answers, native: command -> the
//                reply object the relay hands back, absent: none}
//   pollsBeforeReady  how many /json requests fail (404) before the target shows
//   targets      other targets, listed around the page (it comes at pageIndex)
//   socketHost   the host named in webSocketDebuggerUrl (null: none given, as
//                when another client is attached)
//   closeOnEvaluate   drop the connection at the first Runtime.evaluate

import { createHash } from "node:crypto";
import http from "node:http";
import vm from "node:vm";

const GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

function settleLike(spec) {
  if (spec === undefined) return new Promise(() => {});
  return "value" in spec ? Promise.resolve(spec.value) : Promise.reject(spec.error);
}

function fakeFrame(spec) {
  const document = new EventTarget();
  document.addEventListener("korvane:call", (event) => {
    const call = JSON.parse(event.detail);
    const reply = spec.native && spec.native[JSON.parse(call.cmd)];
    if (reply === undefined) return;
    setTimeout(() => document.dispatchEvent(
      new CustomEvent("korvane:reply", { detail: JSON.stringify({ id: call.id, ...reply }) })), 5);
  });
  const contentWindow = {
    location: { href: spec.href },
    document,
    CustomEvent,
    korvane: { invoke: (command) => settleLike(spec.api && spec.api[command]) },
  };
  const listeners = new EventTarget();
  return {
    src: "",
    contentWindow,
    removed: false,
    addEventListener: (...args) => listeners.addEventListener(...args),
    remove() { this.removed = true; },
    loaded: () => listeners.dispatchEvent(new Event("load")),
  };
}

function fakePage(page, record) {
  const context = {
    location: { href: page.landing },
    korvane: { invoke: (command) => settleLike(page.answers[command]) },
    document: {
      createElement(tag) {
        if (tag !== "iframe") throw new Error(`unexpected element ${tag}`);
        const frame = fakeFrame(page.frame);
        record.frames.push(frame);
        return frame;
      },
      body: { appendChild(frame) { setTimeout(() => frame.loaded(), 5); } },
    },
    setTimeout,
    clearTimeout,
  };
  context.window = context;
  return vm.createContext(context);
}

// Runtime.evaluate as the protocol answers it: with awaitPromise the settled
// value, without it the promise object itself; returnByValue gives JSON.
async function evaluate(context, params) {
  let value;
  try {
    value = vm.runInContext(params.expression, context);
    if (params.awaitPromise && value && typeof value.then === "function") value = await value;
  } catch (error) {
    return { result: { type: "object", subtype: "error" },
             exceptionDetails: { text: "Uncaught", exception: { description: String(error) } } };
  }
  if (value && typeof value.then === "function") return { result: { type: "object", subtype: "promise" } };
  if (!params.returnByValue) return { result: { type: typeof value, objectId: "1" } };
  return { result: { type: typeof value, value: value === undefined ? undefined : JSON.parse(JSON.stringify(value)) } };
}

function frameOf(payload, opcode) {
  const length = payload.length;
  const header = length < 126 ? Buffer.from([0x80 | opcode, length])
    : length < 65536 ? Buffer.from([0x80 | opcode, 126, length >> 8, length & 255])
    : Buffer.concat([Buffer.from([0x80 | opcode, 127]), (() => {
      const size = Buffer.alloc(8); size.writeBigUInt64BE(BigInt(length)); return size; })()]);
  return Buffer.concat([header, payload]);
}

// Reads the client's masked frames; calls onText with each text message.
function readFrames(socket, onText, onClose) {
  let buffer = Buffer.alloc(0);
  socket.on("data", (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      if (buffer.length < 2) return;
      const opcode = buffer[0] & 15;
      let length = buffer[1] & 127;
      let offset = 2;
      if (length === 126) { if (buffer.length < 4) return; length = buffer.readUInt16BE(2); offset = 4; }
      else if (length === 127) { if (buffer.length < 10) return; length = Number(buffer.readBigUInt64BE(2)); offset = 10; }
      if (buffer.length < offset + 4 + length) return;
      const mask = buffer.subarray(offset, offset + 4);
      const payload = Buffer.from(buffer.subarray(offset + 4, offset + 4 + length));
      for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i % 4];
      buffer = buffer.subarray(offset + 4 + length);
      if (opcode === 1) onText(payload.toString("utf8"));
      else if (opcode === 8) { onClose(); return; }
    }
  });
}

export async function startFakeDevTools(page) {
  const record = { polls: 0, origins: [], evaluations: [], frames: [] };
  const context = fakePage(page, record);
  const sockets = new Set();
  const server = http.createServer((request, response) => {
    if (request.url !== "/json" && request.url !== "/json/list") {
      response.writeHead(404).end();
      return;
    }
    record.polls++;
    if (record.polls <= (page.pollsBeforeReady || 0)) {
      response.writeHead(404).end();
      return;
    }
    const { port } = server.address();
    const host = page.socketHost || `127.0.0.1:${port}`;
    const targets = [...(page.targets || [])];
    const target = { id: "PAGE1", type: "page", title: "Korvane", url: page.landing };
    if (page.socketHost !== null) target.webSocketDebuggerUrl = `ws://${host}/devtools/page/PAGE1`;
    targets.splice(page.pageIndex ?? targets.length, 0, target);
    response.writeHead(200, { "content-type": "application/json", connection: "close" }).end(JSON.stringify(targets));
  });
  server.on("upgrade", (request, socket) => {
    // The runtime refuses a WebSocket that names an origin unless it was
    // started with --remote-allow-origins for it.
    record.origins.push(request.headers.origin);
    if (request.headers.origin !== undefined || request.url !== "/devtools/page/PAGE1") {
      socket.end("HTTP/1.1 403 Forbidden\r\n\r\n");
      return;
    }
    const accept = createHash("sha1").update(request.headers["sec-websocket-key"] + GUID).digest("base64");
    socket.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" +
      `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
    socket.on("error", () => {});
    const send = (message) => socket.write(frameOf(Buffer.from(JSON.stringify(message)), 1));
    readFrames(socket, async (text) => {
      const message = JSON.parse(text);
      if (message.method !== "Runtime.evaluate") {
        send({ id: message.id, error: { code: -32601, message: `'${message.method}' wasn't found` } });
        return;
      }
      record.evaluations.push(message.params);
      if (page.closeOnEvaluate) { socket.destroy(); return; }
      // A protocol event first, as the runtime may send them at any time.
      send({ method: "Runtime.consoleAPICalled", params: { type: "log", args: [] } });
      send({ id: message.id, result: await evaluate(context, message.params) });
    }, () => socket.end(frameOf(Buffer.alloc(0), 8)));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    port: server.address().port,
    record,
    close: () => new Promise((resolve) => {
      for (const socket of sockets) socket.destroy();
      server.close(resolve);
    }),
  };
}
