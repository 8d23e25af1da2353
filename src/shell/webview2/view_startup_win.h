#pragma once
// The web view's start-up on the window "main", driven by WebView2's
// completion handlers on the window's thread: the environment, then the
// controller, then the backend wired to the view before its first
// navigation, to the agent's own landing page once the backend's scripts
// are in place. A failure records its description and closes the window; a
// missing runtime shows its dialog first, from the window's queue.
//
// The same chain brings the view back when the runtime's browser process
// exits: a new environment, controller and view in the same window and with
// the same profile, a few times a minute at most. A lost or hung render
// process only costs the page, which is loaded again, once per hang. Calls
// still pending are never answered into the new page.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "shell/web_shell.h"
#include "shell/webview2/backend_win.h"
#include "shell/webview2/hang_reload.h"
#include "shell/webview2/main_window_win.h"
#include "shell/webview2/recreation_limit.h"
#include "shell/webview2/runtime_win.h"
#include "shell/webview2/sdk_win.h"

namespace korvane::shell::win {

/// The view is made again at most this often after its browser process
/// exited. Making it again takes a second or two, so a crash now and then
/// always recovers, while a browser process that dies as soon as it starts
/// ends the run (the failure dialog, exit 101) within seconds instead of
/// blanking the window over and over.
inline constexpr std::size_t kMostRecreations = 3;
inline constexpr std::chrono::seconds kRecreationWindow{60};

struct ViewStartup {
  ViewStartup(MainWindow& window, const ApplicationContext& context, WebView2Backend& backend)
      : window(window), context(context), backend(backend) {}

  MainWindow& window;
  const ApplicationContext& context;
  WebView2Backend& backend;
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  std::optional<std::string> failure;
  bool closed = false;
  /// The view is being made again after its browser process exited.
  bool recreating = false;
  /// Starts creating the environment, whose completion calls
  /// environment_created (environment_starter()).
  std::function<HRESULT()> start_environment;
  /// Shows the missing-runtime dialog (a double in tests).
  std::function<HRESULT(HWND owner, const std::wstring& too_old)> missing_runtime_dialog =
      show_missing_runtime_dialog;
  /// Says that the view could not be made again, and why (a double in tests).
  std::function<void(HWND owner, const std::string& cause)> failure_dialog = show_failure_dialog;
  /// Hands an address to the desktop: the default browser, the mail program.
  std::function<void(const std::string& url)> open_on_desktop = open_in_default_browser;
  /// The clock that the limit on re-creations reads (a double in tests).
  std::function<RecreationLimit::Clock::time_point()> now = RecreationLimit::Clock::now;
  RecreationLimit recreations{kMostRecreations, kRecreationWindow};
  /// Whether a hung page is replaced now.
  HangReload hang;

  /// Records the failure and closes the view and the window, after a dialog
  /// when the view was being made again (the window was in use).
  void fail(std::string text);
  /// Shows the missing-runtime dialog, saying so when the runtime found,
  /// `too_old`, is too old, then closes the window.
  void missing_runtime(const std::wstring& too_old = {});
  HRESULT environment_created(HRESULT result, ICoreWebView2Environment* created);
  HRESULT controller_created(HRESULT result, ICoreWebView2Controller* created);
  void scripts_added(HRESULT result);
  /// What the view does when one of the runtime's processes fails.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  /// Loads the landing page in place of a page whose render process was
  /// lost or hangs.
  void reload_landing_page();
  /// Makes the environment, controller and view again in the same window,
  /// or fails when that would go beyond the limit.
  void recreate();
  /// Closes the controller, once; the window must still exist.
  void close_view();

  /// The error dialog shown when the view cannot be made again.
  static void show_failure_dialog(HWND owner, const std::string& cause);
};

/// Starts creating an environment with `loader`, the user data folder
/// `profile` (where cookies and storage persist) and the agent's options;
/// its completion goes to `startup`.
std::function<HRESULT()> environment_starter(const WebView2Loader& loader, std::wstring profile,
                                             ViewStartup& startup);

}  // namespace korvane::shell::win
