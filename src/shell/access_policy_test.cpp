#include "shell/access_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell_commands.h"

namespace korvane::shell {
namespace {

const UrlPattern kProduction{"korvane.app", ""};

TEST(UrlPatternTest, MatchesOnlyTheServiceOriginOverHttps) {
  struct Case {
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      // Any path, query, fragment, user name and password.
      {"https://korvane.app/", true},
      {"https://korvane.app/scan", true},
      {"https://korvane.app/scan/deep/page.html?x=1&y=%20#top", true},
      {"https://korvane.app", true},
      {"https://korvane.app?q", true},
      {"https://korvane.app#f", true},
      {"https://user:pass@korvane.app/", true},
      {"https://evil.com@korvane.app/", true},
      {"https://a@b@korvane.app/", true},
      // The host is what follows the last "@".
      {"https://korvane.app@evil.com/", false},
      {"https://korvane.app:443@evil.com/", false},
      {"https://a@korvane.app@evil.com/", false},
      // Lookalike hosts.
      {"https://korvane.app.evil.com/", false},
      {"https://evilkorvane.app/", false},
      {"https://evil.korvane.app/", false},
      {"https://staging.korvane.app/", false},
      {"https://korvane.app./", false},
      {"https://xn--korvane-9za.app/", false},
      {"https://korvane%2eapp/", false},
      {"https://KORVANE.APP/", false},
      {"https://korvane.ap/", false},
      {"https://[::1]/", false},
      // Ports: the default port is serialized away, so any explicit one is refused.
      {"https://korvane.app:8443/", false},
      {"https://korvane.app:443/", false},
      {"https://korvane.app:/", false},
      // Other schemes and malformed forms.
      {"http://korvane.app/", false},
      {"wss://korvane.app/", false},
      {"HTTPS://korvane.app/", false},
      {"https:korvane.app/", false},
      {"https:/korvane.app/", false},
      {"https:///korvane.app/", false},
      {"https:\\\\korvane.app/", false},
      {"https://korvane.app\\@evil.com/", false},
      {"https://evil.com\\@korvane.app/", false},
      {"https://korvane.app\t/", false},
      {"https://korva\nne.app/", false},
      {" https://korvane.app/", false},
      {"https://korvane.app/caf\xC3\xA9", false},
      {"blob:https://korvane.app/1f0c", false},
      {"data:text/html,<p>korvane.app</p>", false},
      {"about:blank", false},
      {"korvane://localhost/index.html", false},
      {"", false},
      {"https://", false},
      {"https://@/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(matches(kProduction, c.url), c.expected);
  }
}

TEST(UrlPatternTest, ConfiguredHostMayCarryAPort) {
  struct Case {
    const char* host;
    UrlPattern expected;
    const char* matching_url;
    const char* other_url;
  };
  const Case cases[] = {
      {"korvane.app", {"korvane.app", ""}, "https://korvane.app/scan", "https://korvane.app:8443/"},
      {"korvane.app:443", {"korvane.app", ""}, "https://korvane.app/", "https://korvane.app:443/"},
      {"127.0.0.1:8443",
       {"127.0.0.1", "8443"},
       "https://127.0.0.1:8443/scan",
       "https://127.0.0.1/scan"},
      {"[::1]:9000", {"[::1]", "9000"}, "https://[::1]:9000/", "https://[::1]:9001/"},
      {"[::1]", {"[::1]", ""}, "https://[::1]/", "https://[::1]:1/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    const UrlPattern pattern = https_pattern_for(c.host);
    EXPECT_EQ(pattern, c.expected);
    EXPECT_TRUE(matches(pattern, c.matching_url));
    EXPECT_FALSE(matches(pattern, c.other_url));
  }
}

TEST(AgentContentTest, OnlyTheAgentsOwnSchemeAndHostAreLocal) {
  struct Case {
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"korvane://localhost/index.html", true},
      {"korvane://localhost/", true},
      {"korvane://localhost/anything?x#y", true},
      {"korvane://localhost", true},
      {"korvane://evil/index.html", false},
      {"korvane://localhost.evil.com/", false},
      {"korvane://user@localhost/", false},
      {"korvane://localhost:80/", false},
      {"KORVANE://localhost/", false},
      {"korvane:localhost/index.html", false},
      {"https://localhost/index.html", false},
      {"https://korvane.app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_agent_content_url(c.url), c.expected);
    const CallContext context = context_for("main", c.url);
    EXPECT_EQ(context.local, c.expected);
    EXPECT_EQ(context.url, c.url);
    EXPECT_EQ(context.window_label, "main");
  }
}

// Built with fixed hosts so the cases below do not depend on the build's.
AccessPolicy test_policy() {
  return AccessPolicy(agent_capability("korvane.app", "staging.korvane.app"));
}

const std::vector<std::string> kGrantedCommands = {"add_folder",    "diagnose",      "list_folders",
                                                   "remove_folder", "scan_folders",  "app.name",
                                                   "app.version",   "app.identifier"};

TEST(AccessPolicyTest, GrantsEveryCommandToTheThreeContextsInWindowMainOnly) {
  struct Case {
    const char* window;
    const char* url;
    bool expected;
  };
  const Case cases[] = {
      {"main", "korvane://localhost/index.html", true},
      {"main", "https://korvane.app/scan", true},
      {"main", "https://korvane.app/any/path?with=query#and-fragment", true},
      {"main", "https://staging.korvane.app/scan", true},
      {"main", "https://staging.korvane.app/other?q=1", true},
      {"main", "http://korvane.app/scan", false},
      {"main", "http://staging.korvane.app/scan", false},
      {"main", "https://other.example/scan", false},
      {"main", "https://korvane.app:8443/scan", false},
      {"main", "https://korvane.app.evil.com/scan", false},
      {"main", "about:blank", false},
      {"main", "", false},
      {"other", "korvane://localhost/index.html", false},
      {"other", "https://korvane.app/scan", false},
      {"Main", "https://korvane.app/scan", false},
      {"", "korvane://localhost/index.html", false},
  };
  const AccessPolicy policy = test_policy();
  for (const auto& command : kGrantedCommands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(command + " from " + c.window + " " + c.url);
      EXPECT_EQ(policy.allows(command, context_for(c.window, c.url)), c.expected);
    }
  }
  // The pages the policy admits are exactly those it grants commands to.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("admits ") + c.window + " " + c.url);
    EXPECT_EQ(policy.admits(context_for(c.window, c.url)), c.expected);
  }
}

TEST(AccessPolicyTest, RefusesUnknownCaseVariantAndDialogNamesFromEveryPage) {
  std::vector<std::string> names = {
      "List_folders", "LIST_FOLDERS",      "list-folders", "list_folders ",
      "listfolders",  "App.name",          "app.Name",     "",
      "dispatch",     "allow-list-folders"};
  for (const auto name : kDialogCommands) names.emplace_back(name);
  const char* urls[] = {"korvane://localhost/index.html", "https://korvane.app/scan",
                        "https://staging.korvane.app/scan", "https://other.example/"};
  const AccessPolicy policy = test_policy();
  for (const auto& name : names) {
    for (const char* url : urls) {
      SCOPED_TRACE(name + " from " + url);
      EXPECT_FALSE(policy.allows(name, context_for("main", url)));
    }
  }
}

TEST(AccessPolicyTest, RefusalText) {
  EXPECT_EQ(refusal_text("List_folders"), "Command List_folders not allowed by ACL");
  EXPECT_EQ(refusal_text("dialog.open"), "Command dialog.open not allowed by ACL");
  EXPECT_EQ(refusal_text(""), "Command  not allowed by ACL");
}

TEST(AccessPolicyTest, ResolvedTableHasLocalProductionStagingForEveryKey) {
  const AccessPolicy policy = test_policy();
  const std::vector<AccessEntry> expected = {
      {"main", std::nullopt},
      {"main", UrlPattern{"korvane.app", ""}},
      {"main", UrlPattern{"staging.korvane.app", ""}},
  };
  std::vector<std::string> keys;
  for (const auto& [key, entries] : policy.allowed()) {
    SCOPED_TRACE(key);
    keys.push_back(key);
    EXPECT_EQ(entries, expected);
  }
  std::vector<std::string> expected_keys = kGrantedCommands;
  std::sort(expected_keys.begin(), expected_keys.end());
  EXPECT_EQ(keys, expected_keys);
  EXPECT_TRUE(policy.denied().empty());
}

TEST(AccessPolicyTest, TenPermissionsTwoPerCommand) {
  struct Expected {
    const char* identifier;
    std::vector<std::string> allows;
    std::vector<std::string> denies;
  };
  const Expected expected[] = {
      {"allow-add-folder", {"add_folder"}, {}},      {"allow-diagnose", {"diagnose"}, {}},
      {"allow-list-folders", {"list_folders"}, {}},  {"allow-remove-folder", {"remove_folder"}, {}},
      {"allow-scan-folders", {"scan_folders"}, {}},  {"deny-add-folder", {}, {"add_folder"}},
      {"deny-diagnose", {}, {"diagnose"}},           {"deny-list-folders", {}, {"list_folders"}},
      {"deny-remove-folder", {}, {"remove_folder"}}, {"deny-scan-folders", {}, {"scan_folders"}},
  };
  const auto& permissions = agent_permissions();
  ASSERT_EQ(permissions.size(), std::size(expected));
  for (std::size_t i = 0; i < permissions.size(); ++i) {
    SCOPED_TRACE(expected[i].identifier);
    EXPECT_EQ(permissions[i].identifier, expected[i].identifier);
    EXPECT_EQ(permissions[i].allows, expected[i].allows);
    EXPECT_EQ(permissions[i].denies, expected[i].denies);
  }

  // The grant names only allow-permissions and shell sets, never a deny or
  // the dialog plug-in's set; every name it gives exists.
  const Capability capability = agent_capability("korvane.app", "staging.korvane.app");
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(capability.permissions.size(), 5u + 9u);
  for (const auto& identifier : capability.permissions) {
    SCOPED_TRACE(identifier);
    EXPECT_NE(identifier.rfind("deny-", 0), 0u);
    EXPECT_NE(identifier, "dialog-default");
    const bool known =
        std::any_of(permissions.begin(), permissions.end(),
                    [&](const Permission& p) { return p.identifier == identifier; }) ||
        std::any_of(shell_permission_sets().begin(), shell_permission_sets().end(),
                    [&](const PermissionSet& s) { return s.identifier == identifier; });
    EXPECT_TRUE(known);
  }
}

TEST(AccessPolicyTest, DeniedEntryWinsOverAnAllowedOne) {
  Capability capability = agent_capability("korvane.app", "staging.korvane.app");
  capability.permissions.push_back("deny-diagnose");
  const AccessPolicy policy(capability);
  const auto context = context_for("main", "https://korvane.app/scan");
  EXPECT_FALSE(policy.allows("diagnose", context));
  EXPECT_TRUE(policy.allows("scan_folders", context));
}

TEST(AccessPolicyTest, CompiledPolicyUsesTheBuildHosts) {
  const AccessPolicy& policy = AccessPolicy::agent();
  const std::string production = "https://" + std::string(production_host()) + "/scan";
  const std::string staging = "https://" + std::string(staging_host()) + "/scan";
  EXPECT_TRUE(policy.allows("scan_folders", context_for("main", production)));
  EXPECT_TRUE(policy.allows("scan_folders", context_for("main", staging)));
  EXPECT_TRUE(policy.allows("list_folders", context_for("main", "korvane://localhost/index.html")));
  EXPECT_FALSE(policy.allows("scan_folders", context_for("main", "https://other.example/scan")));
  EXPECT_FALSE(policy.allows("scan_folders", context_for("other", production)));
}

}  // namespace
}  // namespace korvane::shell
