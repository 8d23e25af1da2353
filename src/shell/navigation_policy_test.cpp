#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::shell {
namespace {

using Kind = NavigationKind;
using Action = NavigationAction;

std::string describe(const NavigationRequest& r) {
  const char* kinds[] = {"main frame", "new window", "download"};
  return std::string(kinds[static_cast<int>(r.kind)]) + " " + std::string(r.url) +
         (r.user_gesture ? " gesture" : " no gesture") +
         (r.from_admitted_top_document ? " admitted top" : " other document");
}

TEST(NavigationPolicyTest, TheWindowShowsWebPagesAndTheAgentsOwnOnly) {
  struct Case {
    const char* url;
    Action expected;
  };
  const Case cases[] = {
      {"https://korvane.app/scan", Action::load},
      {"https://example.com/elsewhere?q=1", Action::load},
      {"http://example.com/", Action::load},
      {"korvane://localhost/index.html", Action::load},
      // Never replaces the page, whoever asks.
      {"korvane://elsewhere/index.html", Action::refuse},
      {"file:///etc/passwd", Action::refuse},
      {"file:///home/user/Downloads/dropped.txt", Action::refuse},
      {"about:blank", Action::refuse},
      {"data:text/html,hi", Action::refuse},
      {"javascript:alert(1)", Action::refuse},
      {"blob:https://korvane.app/1234", Action::refuse},
      {"steam://run/1250410", Action::refuse},
      {"msfs://install/package", Action::refuse},
      {"ftp://example.com/", Action::refuse},
      {"HTTPS://example.com/", Action::refuse},
      {"https://exa mple.com/", Action::refuse},
      {"", Action::refuse},
  };
  for (const Case& c : cases) {
    for (bool gesture : {false, true}) {
      for (bool admitted : {false, true}) {
        const NavigationRequest request{Kind::main_frame, c.url, gesture, admitted};
        SCOPED_TRACE(describe(request));
        EXPECT_EQ(decide_navigation(request), c.expected);
      }
    }
  }
}

// Only a click in the top document of an admitted page reaches the desktop,
// and only for the schemes that start no program.
TEST(NavigationPolicyTest, TheDesktopOnlyForAClickInAnAdmittedTopDocument) {
  struct Case {
    Kind kind;
    const char* url;
    Action when_clicked_in_admitted_top;
  };
  const Case cases[] = {
      {Kind::main_frame, "mailto:someone@example.com?subject=Hi", Action::open_in_mail_client},
      {Kind::main_frame, "mailto:a b@example.com", Action::refuse},
      {Kind::main_frame, "steam://install/1250410", Action::refuse},
      {Kind::main_frame, "msfs2024://store/item", Action::refuse},
      {Kind::main_frame, "tel:+331234", Action::refuse},
      {Kind::new_window, "https://example.com/a?q=1", Action::open_in_browser},
      {Kind::new_window, "http://example.com/b", Action::open_in_browser},
      {Kind::new_window, "mailto:someone@example.com", Action::refuse},
      {Kind::new_window, "korvane://localhost/index.html", Action::refuse},
      {Kind::new_window, "file:///etc/passwd", Action::refuse},
      {Kind::new_window, "about:blank", Action::refuse},
      {Kind::new_window, "data:text/html,x", Action::refuse},
      {Kind::new_window, "steam://run/1", Action::refuse},
      {Kind::download, "https://korvane.app/files/report.zip", Action::open_in_browser},
      {Kind::download, "http://example.com/notes.txt", Action::open_in_browser},
      {Kind::download, "blob:https://korvane.app/1234", Action::refuse},
      {Kind::download, "data:text/plain,notes", Action::refuse},
      {Kind::download, "korvane://localhost/index.html", Action::refuse},
      {Kind::download, "file:///etc/passwd", Action::refuse},
  };
  for (const Case& c : cases) {
    for (bool gesture : {false, true}) {
      for (bool admitted : {false, true}) {
        const NavigationRequest request{c.kind, c.url, gesture, admitted};
        SCOPED_TRACE(describe(request));
        const Action expected =
            gesture && admitted ? c.when_clicked_in_admitted_top : Action::refuse;
        EXPECT_EQ(decide_navigation(request), expected);
      }
    }
  }
}

TEST(NavigationPolicyTest, FailedLoadsShowTheOfflineViewNeverAnErrorPage) {
  struct Case {
    int status;
    bool service_page;
    bool offline;
  };
  const Case cases[] = {
      {0, true, true},    {0, false, true},    {500, true, true},  {503, true, true},
      {599, true, true},  {500, false, false}, {404, true, false}, {200, true, false},
      {302, true, false}, {600, true, false},  {499, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.service_page ? " service page" : " other page"));
    EXPECT_EQ(load_shows_offline_view(c.status, c.service_page), c.offline);
  }
  EXPECT_EQ(offline_view_url("index.html"), "korvane://localhost/index.html#offline");
}

}  // namespace
}  // namespace korvane::shell
