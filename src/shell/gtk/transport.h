#pragma once
// How a large answer reaches the page on WebKitGTK. The script-message reply
// carries its text through WebKit's own serialisation and takes over half a
// second for 17 MB; a sealed memfd handed to the agent's web-process
// extension (web_extension.cpp) crosses in about a millisecond, and the
// extension reads it with JSC's JSON reader straight into the page's world.
// The command writes its reply straight into the memfd (memfd_answer.h), in
// ASCII (AnswerSink::ascii_only): JSC then keeps it in one byte per
// character, which reads it two to five times as fast as UTF-8 with accents,
// in JSON.parse or through TextDecoder. Small answers keep the script-message
// reply: it is as fast for them and needs no extension.
//
//   UI process                          web process
//   reply written in a memfd, sealed -> kAnswerMessage {name} + fd: kept by name
//   script-message reply               relay -> page API -> take(name):
//     {"take":"<name>"}             ->    the reply parsed, once

#include <cstddef>

namespace korvane::shell::gtk {

/// The extension's hello, so the UI process knows the view can take answers.
inline constexpr const char* kReadyMessage = "korvane:ready";
/// An answer's text for the page: the name as a string parameter, the memfd
/// as the one file descriptor.
inline constexpr const char* kAnswerMessage = "korvane:answer";
/// The function the extension puts on the top document's window and the page
/// API takes away before any page script runs.
inline constexpr const char* kTakeFunctionName = "__korvaneTake";
/// How long a text nobody takes stays in the web process.
inline constexpr unsigned kAnswerLifetimeSeconds = 30;
/// Answers from this size on go through the extension.
inline constexpr std::size_t kLargeAnswerBytes = 64 * 1024;

}  // namespace korvane::shell::gtk
