// Runs the real korvane-agent.exe with the real WebView2 loader beside it and
// looks at it from outside, as a user would: its window, and, where no
// WebView2 Runtime is installed (always under Wine), the dialog that says so.
// Needs a display (the Windows stage runs under Xvfb).

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_support.h"
#include "testing/wine_support_win.h"

namespace {

using namespace std::chrono_literals;

// The buffer has one character more than the reported length, for the terminator. It is then cut
// to the count really copied, so a window without text gives an empty string.
std::wstring text_of(HWND hwnd) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::wstring class_of(HWND hwnd) {
  wchar_t name[256] = {};
  GetClassNameW(hwnd, name, 256);
  return name;
}

// Converts in two passes: the first call, without a buffer, only measures the bytes, and the
// second fills a string of that size. Lengths are passed explicitly, so no terminator is counted.
std::string utf8(const std::wstring& text) {
  std::string out(
      static_cast<size_t>(WideCharToMultiByte(
          CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr)),
      '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                      static_cast<int>(out.size()), nullptr, nullptr);
  return out;
}

/// The visible top-level windows of one process.
std::vector<HWND> windows_of(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<HWND> found;
  } search{process, {}};
  // The callback is a plain function pointer and cannot capture, so the search travels through the
  // LPARAM. EnumWindows returns only after the last callback, which keeps the local struct valid.
  EnumWindows(
      [](HWND hwnd, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == search->process && IsWindowVisible(hwnd)) search->found.push_back(hwnd);
        // Returning TRUE continues the enumeration; FALSE would stop it at the first window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> found;
  // Visits nested children as well as direct ones, so controls inside other controls are found
  // too.
  EnumChildWindows(
      parent,
      [](HWND hwnd, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

/// One running agent; ended at the end of the test whatever happened.
class Agent {
 public:
  // Starts the process at once; started() tells whether that worked. A given error pipe must be an
  // inheritable handle and still belongs to the caller.
  explicit Agent(const std::wstring& exe, HANDLE error_pipe = nullptr) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (error_pipe != nullptr) {
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdError = error_pipe;
    }
    // Quoted because the path may contain spaces, and kept in a string of its own because
    // CreateProcessW needs a writable command line.
    std::wstring command = L"\"" + exe + L"\"";
    // Handles are inherited only when there is a pipe to pass on; otherwise the agent gets none of
    // the test's.
    started_ = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, error_pipe != nullptr,
                              0, nullptr, nullptr, &startup, &info_) != 0;
  }
  // Closes both process handles, so an Agent must not be copied. A wait of zero only asks whether
  // the process still runs, and only then is it terminated.
  ~Agent() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 1);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }

  /// The exit code, or nothing if it is still running after `wait`.
  std::optional<DWORD> exit_code(std::chrono::milliseconds wait) const {
    // A wait of 0ms makes this a plain question that returns at once.
    if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0)
      return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return code;
  }

  /// Waits for a visible top-level window of the agent with this class.
  HWND wait_for_window(const std::wstring& window_class, std::chrono::seconds limit = 60s) const {
    // Polls every 50 ms until a window matches, the time is up or the agent has ended. The last
    // two both give nullptr, so callers that need to know more ask for the exit code.
    for (auto end = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < end;) {
      for (HWND hwnd : windows_of(id())) {
        if (class_of(hwnd) == window_class) return hwnd;
      }
      // Tests whether there is a code, not its value, so an exit with 0 ends the wait too.
      if (exit_code(0ms)) return nullptr;
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// A client rectangle starts at 0,0, so its right and bottom edges are the width and height.
SIZE client_size(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  return SIZE{client.right, client.bottom};
}

/// Logical pixels at the window's scale.
LONG scaled(int logical, HWND hwnd) {
  // At 96 DPI the value stays as it is; at 144 DPI, 1180 becomes 1180 x 144 / 96 = 1770.
  return MulDiv(logical, static_cast<int>(GetDpiForWindow(hwnd)), 96);
}

constexpr wchar_t kMainWindowClass[] = L"KorvaneMainWindow";
// The window class that Windows itself gives to dialog boxes.
constexpr wchar_t kDialogClass[] = L"#32770";

// Follows one agent from launch to exit: the dialog appears, the window behind it has the
// configured title and sizes, and pressing OK ends the process with 0.
TEST(AgentWindowTest, WithoutRuntimeTheWindowShowsTheMissingRuntimeDialogAndEndsOnOk) {
  if (!korvane::testing::running_under_wine())
    GTEST_SKIP() << "needs a system without the WebView2 Runtime";
  Agent agent(korvane::testing::wine::windows_path(KORVANE_AGENT_EXE));
  ASSERT_TRUE(agent.started()) << GetLastError();

  HWND dialog = agent.wait_for_window(kDialogClass);
  ASSERT_NE(dialog, nullptr) << "no dialog; exit code "
                             << agent.exit_code(0ms).value_or(STILL_ACTIVE);
  // A short wait is enough, since the dialog is already up and its owner has to exist before it.
  HWND window = agent.wait_for_window(kMainWindowClass, 1s);
  ASSERT_NE(window, nullptr);

  // The window behind the dialog.
  EXPECT_EQ(text_of(window), L"Korvane");
  EXPECT_FALSE(IsZoomed(window));
  const LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
  EXPECT_TRUE(style & WS_MAXIMIZEBOX) << "maximizable";
  EXPECT_TRUE(style & WS_MINIMIZEBOX) << "minimizable";
  // The configured width and height are for the inner area, without borders and title bar, so the
  // client size is compared.
  SIZE inner = client_size(window);
  EXPECT_EQ(inner.cx, scaled(1180, window));
  EXPECT_EQ(inner.cy, scaled(860, window));
  // The icon is checked in-process (main_window_win_test.cpp): Wine cannot
  // pass WM_GETICON between processes.
  // Dragging the border cannot make the inner size smaller than the minimum.
  SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The 100 x 100 asked for is raised to the minimum, which also applies to the inner area: 420 x
  // 600 logical pixels.
  inner = client_size(window);
  EXPECT_EQ(inner.cx, scaled(420, window));
  EXPECT_EQ(inner.cy, scaled(600, window));

  // The dialog, owned by the window.
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), window);
  EXPECT_EQ(text_of(dialog), L"Error");
  std::wstring content;
  HWND ok = nullptr;
  bool icon_shown = false;
  // The order of the dialog's children is not relied on: each is recognised by its text, class or
  // style.
  for (HWND child : children_of(dialog)) {
    const std::wstring text = text_of(child);
    if (text.rfind(L"Could not find the WebView2 Runtime.", 0) == 0) content = text;
    if (class_of(child) == L"Button" && text == L"OK") ok = child;
    // Static controls show text as well as icons, so the type bits must say icon and the control
    // must really hold one.
    if (class_of(child) == L"Static" &&
        (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageW(child, STM_GETICON, 0, 0) != 0) {
      icon_shown = true;
    }
  }
  EXPECT_TRUE(icon_shown);
  ASSERT_FALSE(content.empty()) << "no text beginning \"Could not find the WebView2 Runtime.\"";
  SCOPED_TRACE(utf8(content));
  EXPECT_NE(content.find(L"<a href=\"https://developer.microsoft.com/microsoft-edge/webview2/\">"),
            std::wstring::npos);
  EXPECT_NE(content.find(L"install"), std::wstring::npos);
  EXPECT_NE(content.find(L"installed for another user account is not available to this one"),
            std::wstring::npos);

  // Stops the test here if there is no button, as there would be nothing to click.
  ASSERT_NE(ok, nullptr);
  SendMessageW(ok, BM_CLICK, 0, 0);
  // Dismissing the dialog is a normal end with code 0, unlike the launch failure below, which
  // exits with 101.
  EXPECT_EQ(agent.exit_code(20s), std::optional<DWORD>(0)) << "the agent did not end after OK";
}

// Window searches are limited to one process, so each agent can only find its own main window.
// Both are still running at the end and are ended by their destructors.
TEST(AgentWindowTest, ASecondCopyOpensItsOwnWindow) {
  if (!korvane::testing::running_under_wine())
    GTEST_SKIP() << "needs a system without the WebView2 Runtime";
  Agent first(korvane::testing::wine::windows_path(KORVANE_AGENT_EXE));
  Agent second(korvane::testing::wine::windows_path(KORVANE_AGENT_EXE));
  ASSERT_TRUE(first.started() && second.started());
  HWND one = first.wait_for_window(kMainWindowClass);
  HWND two = second.wait_for_window(kMainWindowClass);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_NE(one, two);
  // Looks at the first copy after the second has its window, when a handover between them would
  // already have ended it.
  EXPECT_FALSE(first.exit_code(0ms).has_value()) << "the first copy ended when the second started";
}

TEST(AgentWindowTest, ALaunchFailureWritesItsCauseAndExits101) {
  // Without the loader beside it the application cannot be built; the loader
  // is looked for before any window is made.
  korvane::testing::TempDir folder;
  // Copies the program alone into an empty folder, so no loader lies beside it.
  const std::filesystem::path copy = std::filesystem::path(folder.path()) / "korvane-agent.exe";
  std::filesystem::copy_file(
      std::filesystem::path(korvane::testing::wine::windows_path(KORVANE_AGENT_EXE)), copy);

  // Makes both pipe ends inheritable, since the agent must receive the write end as its error
  // stream.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  // Takes the read end out of inheritance again; only the test reads from the pipe.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::string error;
  {
    Agent agent(copy.wstring(), write_end);
    // The test's own copy must be closed before reading. While any write end is open, ReadFile
    // would wait for more and the loop would never finish, even after the agent had ended.
    CloseHandle(write_end);
    ASSERT_TRUE(agent.started());
    char buffer[512];
    DWORD got = 0;
    // Reads pieces of up to 512 bytes until the agent's exit closes the last write end and
    // ReadFile fails.
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
      error.append(buffer, got);
    EXPECT_EQ(agent.exit_code(20s), std::optional<DWORD>(101));
  }
  CloseHandle(read_end);
  // Checks only the beginning and the error number; the system's wording between them is left
  // open.
  EXPECT_EQ(error.rfind("erreur au lancement de Korvane Agent: WebView2Loader.dll: ", 0), 0u)
      << error;
  EXPECT_NE(error.find("(os error 126)"), std::string::npos) << error;
}

}  // namespace
