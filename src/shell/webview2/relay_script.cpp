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
//
// A large reply comes as a shared buffer (the "sharedbufferreceived" event)
// whose additional data names it once and for all ({"name", "length",
// "token"}), then as the reply "<token> {"take":"<name>","id":N}". The relay
// keeps only buffers of the top document made for its own token, hands on
// each one's text once, decoded from UTF-8, and releases the buffer as soon
// as it is read, or after 30 s when nobody takes it. A name works once; any
// other take is handed on as it is, and the page API fails the call.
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
  const parse = JSON.parse;
  const isInteger = Number.isInteger;
  const Bytes = Uint8Array;
  const later = setTimeout;
  const cancel = clearTimeout;
  const post = webview.postMessage.bind(webview);
  const words = crypto.getRandomValues(new Uint32Array(4));
  let token = "";
  for (let i = 0; i < words.length; i++) token += words[i].toString(16).padStart(8, "0");
  const prefix = token + " ";
  const takePrefix = prefix + "{\"take\":\"";
  const handOn = (text) => dispatch.call(doc, new Event("korvane:reply", {detail: text}));
  doc.addEventListener("korvane:call", (event) => {
    if (typeof event.detail === "string") post(prefix + event.detail);
  });

  const isTop = window.top === window;
  const releaseBuffer =
      typeof webview.releaseBuffer === "function" ? webview.releaseBuffer.bind(webview) : null;
  const decoder = typeof TextDecoder === "function" ? new TextDecoder() : null;
  const decode = decoder !== null ? TextDecoder.prototype.decode : null;
  const unusedFor = 30000;
  const kept = Object.create(null);     // name -> {buffer, length, timer}
  const waiting = Object.create(null);  // name -> {take, timer}: the take came first
  const used = Object.create(null);     // every name seen once: never again
  const release = (buffer) => {
    try { if (releaseBuffer !== null) releaseBuffer(buffer); } catch (e) { /* gone already */ }
  };
  // The reply's text, read once; then the buffer goes back.
  const read = (buffer, length) => {
    let text = null;
    try { text = decode.call(decoder, new Bytes(buffer, 0, length)); } catch (e) { text = null; }
    release(buffer);
    return text;
  };
  const finish = (take, buffer, length) => {
    const text = read(buffer, length);
    handOn(text !== null ? text : take);
  };
  webview.addEventListener("sharedbufferreceived", (event) => {
    let buffer;
    try { buffer = event.getBuffer(); } catch (e) { return; }
    const data = event.additionalData;
    const name = data !== null && typeof data === "object" ? data.name : undefined;
    if (!isTop || decode === null || typeof name !== "string" || data.token !== token ||
        used[name] === true || !isInteger(data.length) || data.length < 0 ||
        data.length > buffer.byteLength) {
      if (typeof name === "string") used[name] = true;
      release(buffer);
      return;
    }
    used[name] = true;
    const take = waiting[name];
    if (take !== undefined) {
      delete waiting[name];
      cancel(take.timer);
      finish(take.take, buffer, data.length);
      return;
    }
    const timer = later(() => {
      delete kept[name];
      release(buffer);
    }, unusedFor);
    kept[name] = {buffer, length: data.length, timer};
  });
  const taken = (text) => {
    let name;
    try { name = parse(slice.call(text, prefix.length)).take; } catch (e) { name = undefined; }
    const reply = slice.call(text, prefix.length);
    const entry = isTop && typeof name === "string" ? kept[name] : undefined;
    if (entry !== undefined) {
      delete kept[name];
      cancel(entry.timer);
      finish(reply, entry.buffer, entry.length);
    } else if (isTop && typeof name === "string" && used[name] !== true &&
               waiting[name] === undefined) {
      // Its buffer may still be on its way.
      const timer = later(() => {
        delete waiting[name];
        used[name] = true;
        handOn(reply);
      }, unusedFor);
      waiting[name] = {take: reply, timer};
    } else {
      handOn(reply);
    }
  };
  webview.addEventListener("message", (event) => {
    const data = event.data;
    if (typeof data !== "string" || !startsWith.call(data, prefix)) return;
    if (startsWith.call(data, takePrefix)) {
      taken(data);
    } else {
      handOn(slice.call(data, prefix.length));
    }
  });
})();
)JS";

}  // namespace korvane::shell::win
