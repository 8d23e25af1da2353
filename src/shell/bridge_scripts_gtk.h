#pragma once
// The two scripts of the command bridge. The page-facing API lives in the
// page's own script world; the relay lives in a private world that page
// scripts cannot reach, and is the only code that talks to the native side.
// They meet through CustomEvents on the frame's document carrying strings
// only, so nothing of one world's objects leaks into the other.

namespace korvane::shell::gtk {

/// The name of the script message handler and of the private world.
inline constexpr const char* kBridgeHandlerName = "korvane";
inline constexpr const char* kBridgeWorldName = "korvane-bridge";

/// window.korvane.invoke(command, args) -> Promise, in the default world.
extern const char* const kPageApiScript;

/// Forwards calls to the native side with the calling document's own URL,
/// and whether that document is the top frame, read in the private world.
extern const char* const kRelayScript;

}  // namespace korvane::shell::gtk
