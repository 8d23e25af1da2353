#pragma once
// The WebKitGTK relay of the command bridge. The page API (page_api.h) lives
// in the page's own script world; the relay lives in a private world that
// page scripts cannot reach, and is the only code that talks to the native
// side. They meet through CustomEvents on the document carrying strings only,
// so nothing of one world's objects leaks into the other.

namespace korvane::shell::gtk {

/// The name of the script message handler and of the private world.
inline constexpr const char* kBridgeHandlerName = "korvane";
inline constexpr const char* kBridgeWorldName = "korvane-bridge";

/// Forwards each call message to the native side as {message, url, top}: the
/// calling document's own URL and whether it is the top frame, read in the
/// private world. The reply text comes back as the rejection's message (see
/// backend.cpp) and goes to the page untouched.
extern const char* const kRelayScript;

}  // namespace korvane::shell::gtk
