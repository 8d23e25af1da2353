#pragma once
// The web view's start-up on the window "main", driven by WebView2's
// completion handlers on the window's thread: the environment, then the
// controller, then the backend wired to the view before its first
// navigation, to the agent's own landing page once the backend's scripts
// are in place. A failure records its description and closes the window; a
// missing runtime shows its dialog first, from the window's queue.

#include <functional>
#include <optional>
#include <string>

#include "shell/web_shell.h"
#include "shell/webview2/backend_win.h"
#include "shell/webview2/main_window_win.h"
#include "shell/webview2/runtime_win.h"
#include "shell/webview2/sdk_win.h"

namespace korvane::shell::win {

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
  /// Shows the missing-runtime dialog (a double in tests).
  std::function<HRESULT(HWND owner, const std::wstring& too_old)> missing_runtime_dialog =
      show_missing_runtime_dialog;

  void fail(std::string text);
  /// Shows the missing-runtime dialog, saying so when the runtime found,
  /// `too_old`, is too old, then closes the window.
  void missing_runtime(const std::wstring& too_old = {});
  HRESULT environment_created(HRESULT result, ICoreWebView2Environment* created);
  HRESULT controller_created(HRESULT result, ICoreWebView2Controller* created);
  void scripts_added(HRESULT result);
  /// Closes the controller, once; the window must still exist.
  void close_view();
};

}  // namespace korvane::shell::win
