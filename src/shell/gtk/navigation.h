#pragma once
// Carries out the navigation policy (shell/navigation_policy.h) in a WebKit
// view: main-frame navigations, new-window requests and downloads are put to
// it, and the page stays unless it says "load".

#include <webkit2/webkit2.h>

#include <string>

namespace korvane::shell {
class AccessPolicy;
}

namespace korvane::shell::gtk {

/// Connects the view's policy, new-window and load-failure signals. `label`
/// is the window's label, `offline_view` the address of the landing page's
/// offline view; `policy` must outlive the view.
void guard_navigations(WebKitWebView* view, const AccessPolicy& policy, const std::string& label,
                       const std::string& offline_view);

/// Cancels every download of `context` before a file is made; a download a
/// user's click started in an admitted top document goes to the browser.
void refuse_downloads(WebKitWebContext* context);

/// Hands `uri` to the desktop's handler for its scheme, with the launch
/// context of `widget`'s display so the program comes to the front.
void open_on_desktop(GtkWidget* widget, const char* uri);

}  // namespace korvane::shell::gtk
