#pragma once
// The keys, buttons and menu entries of a browser that the window keeps:
// page zoom (Ctrl + plus, minus, 0, and Ctrl + wheel) and the context menu's
// editing entries. Reload, back and forward (keys and mouse buttons), print,
// find and, in release builds, the developer tools stay off: the window is
// the service's, not a browser.

#include <webkit2/webkit2.h>

namespace korvane::shell::gtk {

/// Sets up `view` so.
void keep_only_the_windows_keys(WebKitWebView* view);

/// Removes from `menu` every entry but cut, copy, paste, delete, select all
/// and the spelling entries (and, with `developer_tools`, the inspector's),
/// and the separators left over. Returns whether anything is left to show.
bool keep_editing_entries(WebKitContextMenu* menu, bool developer_tools);

/// Whether this build keeps the developer tools (debug builds).
bool developer_tools_enabled();

}  // namespace korvane::shell::gtk
