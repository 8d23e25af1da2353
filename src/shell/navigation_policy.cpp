#include "shell/navigation_policy.h"

#include <algorithm>

#include "shell/access_policy.h"
#include "shell/bridge.h"

namespace korvane::shell {
namespace {

// Printable ASCII only, as a serializer writes it.
bool is_serialized(std::string_view url) {
  return !url.empty() && std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7f;
  });
}

bool is_mailto(std::string_view url) { return url.starts_with("mailto:") && is_serialized(url); }

}  // namespace

bool shows_in_window(std::string_view url) {
  return opens_in_default_browser(url) || is_agent_content_url(url);
}

bool load_shows_offline_view(int status, bool service_page) {
  return status == 0 || (service_page && status >= 500 && status <= 599);
}

std::string offline_view_url(std::string_view landing) {
  return std::string(kAgentContentOrigin) + "/" + std::string(landing) + "#offline";
}

NavigationAction decide_navigation(const NavigationRequest& request) {
  // Only a page the user is working with, acting through a click, may reach
  // the desktop; anything else a page asks for goes nowhere.
  const bool asked_by_user = request.user_gesture && request.from_admitted_top_document;
  switch (request.kind) {
    case NavigationKind::main_frame:
      if (shows_in_window(request.url)) return NavigationAction::load;
      if (asked_by_user && is_mailto(request.url)) return NavigationAction::open_in_mail_client;
      return NavigationAction::refuse;
    case NavigationKind::new_window:
    case NavigationKind::download:
      if (asked_by_user && opens_in_default_browser(request.url))
        return NavigationAction::open_in_browser;
      return NavigationAction::refuse;
  }
  return NavigationAction::refuse;
}

}  // namespace korvane::shell
