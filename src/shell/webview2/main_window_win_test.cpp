// The window in this process, where its icon can be read back (Wine cannot
// send WM_GETICON to another process). Needs a display.

#include "shell/webview2/main_window_win.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/wine_support_win.h"

namespace korvane::shell::win {
namespace {

/// Width of the big icon the window shows; 0 when it has none of its own.
int big_icon_width(HWND hwnd) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0));
  if (icon == nullptr) return 0;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return -1;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST(MainWindowTest, TakesTheExecutablesIconAtTheLargeIconSizeOrKeepsTheDefault) {
  WindowSettings settings;
  settings.title = "Korvane";
  settings.width = 1180;
  settings.height = 860;
  settings.min_width = 420;
  settings.min_height = 600;
  HMODULE agent =
      LoadLibraryExW(korvane::testing::wine::windows_path(KORVANE_AGENT_EXE).c_str(), nullptr,
                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(agent, nullptr) << GetLastError();
  struct Case {
    const char* what;
    HMODULE icons;
    int width;
  };
  // This test program carries no icon: the window keeps the system's.
  const Case cases[] = {{"korvane-agent.exe", agent, large_icon_size().cx},
                        {"no icon resource", nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto window = MainWindow::create(settings, c.icons);
    ASSERT_TRUE(window.has_value()) << window.error();
    EXPECT_EQ(big_icon_width((*window)->hwnd()), c.width);
  }
  FreeLibrary(agent);
}

}  // namespace
}  // namespace korvane::shell::win
