#pragma once
// The WebView2 loader that ships beside korvane-agent.exe, and what the user
// sees when no WebView2 Runtime is installed for them.

#include <WebView2.h>
#include <windows.h>

#include <string>

#include "core/result.h"

namespace korvane::shell::win {

/// The loader's entry points, from WebView2Loader.dll beside the executable.
struct WebView2Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) available_version = nullptr;
};

/// Loads WebView2Loader.dll from the executable's own folder only, never
/// from the search path.
Result<WebView2Loader, std::string> load_webview2_loader();

/// True when the loader finds no runtime for the current user (none
/// installed, or one installed only for another user account).
bool runtime_missing(const WebView2Loader& loader);

/// True for the error the loader returns when it finds no runtime.
inline bool is_missing_runtime_error(HRESULT result) {
  return result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

/// The task dialog titled "Error" that asks the user to install the runtime,
/// with a link to its download page; returns when the user closes it.
HRESULT show_missing_runtime_dialog(HWND owner);

/// The folder under the user's local application data named `identifier`,
/// where the web view keeps its profile.
Result<std::wstring, std::string> user_data_folder(const std::string& identifier);

/// Text for a failed COM call: the system's message and the code.
std::string hresult_text(HRESULT result);

}  // namespace korvane::shell::win
