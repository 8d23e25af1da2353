#pragma once
// Who may call what. Every command call a page makes goes through
// AccessPolicy::allows() before any handler runs: the agent's five commands and
// the shell's own queries are open to the window "main" when its page is the
// agent's own content or a page of the service's production or staging origin;
// every other name, window or page is refused with refusal_text().
//
// The policy is compiled-in data, built once and read-only afterwards, so it
// can be read from any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::shell {

/// The label of the agent's one window, the only one granted anything.
inline constexpr std::string_view kMainWindowLabel = "main";

/// Scheme and host under which the shell serves the agent's own content; the
/// landing page loads as kAgentContentOrigin + "/index.html".
inline constexpr std::string_view kAgentContentScheme = "korvane";
inline constexpr std::string_view kAgentContentHost = "localhost";
inline constexpr std::string_view kAgentContentOrigin = "korvane://localhost";

/// The hosts of the service's origins, as the build was configured (a host,
/// optionally followed by ":port" for test deployments).
std::string_view production_host();
std::string_view staging_host();

/// Where a call comes from: the window's label and the calling document's URL
/// in the serialized form a web view reports (lower-case scheme and host,
/// default port left out).
struct CallContext {
  std::string window_label;
  bool local = false;  ///< the page is the agent's own content
  std::string url;
};

/// True for korvane://localhost/<anything>: the agent's own content.
bool is_agent_content_url(std::string_view url);

/// The context of a call made by the page at `url` in the window `window_label`.
CallContext context_for(std::string_view window_label, std::string_view url);

/// The URL pattern https://<hostname>[:<port>]/* : scheme https, exactly that
/// host and port (empty = the default port), any user name and password, any
/// path, query and fragment.
struct UrlPattern {
  std::string hostname;
  std::string port;
  friend bool operator==(const UrlPattern&, const UrlPattern&) = default;
};

/// The pattern for a configured host, "name" or "name:port" (":443" is the
/// default port and is dropped, as a web view's serializer drops it).
UrlPattern https_pattern_for(std::string_view host);

/// Whether the serialized URL `url` matches `pattern`. Anything that is not a
/// plain serialized https URL (backslashes, blanks, control or non-ASCII
/// bytes, upper-case scheme or host) does not match.
bool matches(const UrlPattern& pattern, std::string_view url);

/// A named grant of command names, and the names it forbids.
struct Permission {
  std::string identifier;
  std::vector<std::string> allows;
  std::vector<std::string> denies;
};

/// The shell's own permission sets (one per area of its core facilities, and
/// the dialog plug-in's), each with the shell commands it contains.
struct PermissionSet {
  std::string identifier;
  std::vector<std::string> commands;
};

/// One grant: windows, page contexts and the permissions they receive.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  bool local = false;
  std::vector<UrlPattern> remote;
  std::vector<std::string> permissions;  ///< identifiers of permissions or sets
};

/// One entry of the resolved table: a window pattern and a context, either the
/// local content (remote empty) or remote pages matching a URL pattern.
struct AccessEntry {
  std::string window;
  std::optional<UrlPattern> remote;  ///< nothing: the local context
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

using AccessTable = std::map<std::string, std::vector<AccessEntry>, std::less<>>;

/// The agent's ten permissions: allow-<command> and deny-<command> for each
/// of its five commands, "_" written as "-".
const std::vector<Permission>& agent_permissions();

/// The shell's catalogue: its nine core default sets and the dialog
/// plug-in's set.
const std::vector<PermissionSet>& shell_permission_sets();

/// The agent's one capability for the given service hosts.
Capability agent_capability(std::string_view production_host, std::string_view staging_host);

class AccessPolicy {
 public:
  /// The policy compiled into the agent (the build's hosts).
  static const AccessPolicy& agent();

  /// Expands `capability` against the agent's permissions and the shell's
  /// catalogue into the allowed and denied tables.
  explicit AccessPolicy(const Capability& capability);

  /// True when `command` may run for a call from `context`.
  bool allows(std::string_view command, const CallContext& context) const;

  /// True when some entry of the allowed table matches `context`: the page
  /// is one the policy grants anything to (the agent's own, production,
  /// staging, in the window "main").
  bool admits(const CallContext& context) const;

  const AccessTable& allowed() const { return allowed_; }
  const AccessTable& denied() const { return denied_; }

 private:
  AccessTable allowed_;
  AccessTable denied_;
};

/// The failure text of a refused call: "Command <name> not allowed by ACL".
std::string refusal_text(std::string_view command);

}  // namespace korvane::shell
