#pragma once
// The options the web view's environment is created with: the scheme of the
// agent's own content, and the runtime version the SDK targets. Written here
// because the SDK's ready-made options class needs a part of the Windows SDK
// (WRL's implements.h) that mingw-w64 does not have.

#include <string>

#include "shell/webview2/sdk_win.h"

namespace korvane::shell::win {

/// Options registering `scheme` ("korvane") as a secure scheme with an
/// authority, reachable from its own origin only.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& scheme);

}  // namespace korvane::shell::win
