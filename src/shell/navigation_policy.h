#pragma once
// What the window does with a navigation, a new-window request or a download,
// decided once for every engine. The window shows the service's pages and the
// agent's own; whatever else a page asks for either goes to the desktop (the
// user's browser or mail program, and only when the user asked for it from a
// page the access policy admits) or nowhere. The engine carries the answer out
// and keeps the page, and so its pending calls, where it is.
//
// Schemes other than http, https and mailto are never handed to the desktop:
// the desktop's handlers for steam:, the simulators' own schemes and the like
// start programs with arguments the page chooses.

#include <string>
#include <string_view>

namespace korvane::shell {

enum class NavigationKind {
  main_frame,  ///< the window's own page would be replaced
  new_window,  ///< a link with a target, window.open()
  download,    ///< a response the engine would save to a file
};

struct NavigationRequest {
  NavigationKind kind = NavigationKind::main_frame;
  /// The address as the engine serialized it.
  std::string_view url;
  /// A click or key press of the user started it, as the engine reports.
  bool user_gesture = false;
  /// It comes from the top document of a page the access policy admits
  /// (AccessPolicy::admits), not from a frame or another page.
  bool from_admitted_top_document = false;
};

enum class NavigationAction {
  load,                 ///< let the engine load it in the window
  refuse,               ///< nothing happens; the page stays
  open_in_browser,      ///< hand the address to the user's default browser
  open_in_mail_client,  ///< hand the mailto: address to the desktop's mail handler
};

/// The one answer for `request`. A download is never written by the agent:
/// the engine cancels it whatever the answer, and opens the browser only when
/// told so.
NavigationAction decide_navigation(const NavigationRequest& request);

/// The window's own pages: https:, http: and the agent's own content.
bool shows_in_window(std::string_view url);

/// Whether a main-frame load that failed shows the landing page's offline
/// view in place of the engine's error page: any load that got no response
/// (network down, name not found, TLS refused), and a service page that got a
/// server error (5xx). `status` is the response's HTTP status, 0 for none.
bool load_shows_offline_view(int status, bool service_page);

/// The landing page's offline view, for the window content `landing`
/// ("index.html"): it says the service cannot be reached and offers "Try
/// again", which probes the service as at start.
std::string offline_view_url(std::string_view landing);

}  // namespace korvane::shell
