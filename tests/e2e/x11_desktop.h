#pragma once
// What a user and a window manager do to windows under the test's X server:
// drag with the pointer (through the XTest extension, so the events come from
// the server as a real pointer's do), list a process's windows, and ask a
// window to close.

#include <sys/types.h>

#include <string>
#include <vector>

namespace korvane::shell::e2e {

struct ScreenPoint {
  int x = 0;
  int y = 0;
};

/// Presses the left button at `from`, moves the pointer to `to` in small
/// steps and releases it there; the main loop runs between the steps. False
/// when the server has no XTest extension.
bool drag_pointer(ScreenPoint from, ScreenPoint to);

struct TopLevelWindow {
  unsigned long id = 0;  ///< the X window
  std::string title;
  bool dialog = false;  ///< _NET_WM_WINDOW_TYPE_DIALOG
};

/// The viewable top-level windows of process `pid` (their _NET_WM_PID).
std::vector<TopLevelWindow> top_level_windows(pid_t pid);

/// Sends `window` WM_DELETE_WINDOW, as a window manager's close button does.
void ask_to_close(unsigned long window);

}  // namespace korvane::shell::e2e
