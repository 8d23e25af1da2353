#pragma once
// The page's side of the command bridge, the same on every engine:
//
//   window.korvane.invoke(command, args = {}) -> Promise
//
// It sends each call as a "korvane:call" CustomEvent on the document whose
// detail is the call message (see bridge.h), and settles the call when a
// "korvane:reply" CustomEvent carries the reply text with the same id. The
// backend's relay script, the only engine-specific part, carries the one to
// the native side and brings the other back. Only strings cross between the
// two, so the relay may live in another script world. A failure rejects the
// promise with the bare error value (a string), not an Error wrapping it.
// A reply {"take":"<name>"} stands for a large reply text that the backend
// keeps aside under that one-time name; the page API takes it with the
// function the backend put on the window (see gtk/transport.h).

namespace korvane::shell {

/// Injected into every document of the window at document start.
extern const char* const kPageApiScript;

}  // namespace korvane::shell
