/*
 * Decides which commands a page may call, judging by its window and its URL. A capability names
 * windows, origins and permission identifiers; the AccessPolicy constructor resolves the
 * identifiers into an allowed and a denied table, each mapping a command to the entries it applies
 * to. A call is described by a CallContext, which allows() checks against both tables. The URL
 * checks share split_url, which yields nothing for text it cannot take apart, so such a URL is
 * neither local nor a match for any pattern.
 */
#include "shell/access_policy.h"

#include <algorithm>

#include "commands/dispatcher.h"
#include "shell/build_hosts.h"
#include "shell/shell_commands.h"

namespace korvane::shell {
namespace {

// The dialog plug-in's set: defined, and granted to no page.
constexpr std::string_view kDialogPermissionSet = "dialog-default";

// The pieces of an absolute URL with an authority, as the matcher needs them.
struct UrlParts {
  std::string_view scheme;
  std::string_view userinfo;
  bool has_userinfo = false;
  std::string_view host;
  std::string_view port;
  bool has_port = false;
};

// A serialized URL is printable ASCII throughout: blanks, controls and
// non-ASCII bytes arrive percent-encoded. Anything else did not come from a
// serializer and is not guessed at.
bool is_serialized_text(std::string_view url) {
  return std::all_of(url.begin(), url.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Browsers read a backslash in an https URL as a slash, so splitting at "/" alone could find a
    // different host; text holding one is refused.
    return byte > 0x20 && byte < 0x7f && c != '\\';
  });
}

bool is_port_text(std::string_view port) {
  return !port.empty() &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits "scheme://[userinfo@]host[:port][/path][?query][#fragment]".
std::optional<UrlParts> split_url(std::string_view url) {
  if (!is_serialized_text(url)) return std::nullopt;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  UrlParts parts;
  parts.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host follows the last "@": everything before it is user name and
  // password, however many "@" or ":" they hold.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    parts.userinfo = authority.substr(0, at);
    parts.has_userinfo = true;
    authority.remove_prefix(at + 1);
  }
  // An IPv6 literal keeps its colons inside the brackets.
  const auto host_end = authority.starts_with('[') ? authority.find(']') : 0;
  if (host_end == std::string_view::npos) return std::nullopt;
  // For "[::1]:8443" the search starts at the closing bracket, index 4, and finds the colon at 5.
  // The host keeps its brackets, as https_pattern_for() also leaves them.
  const auto port_colon = authority.find(':', host_end);
  parts.host = authority.substr(0, port_colon);
  if (port_colon != std::string_view::npos) {
    parts.port = authority.substr(port_colon + 1);
    parts.has_port = true;
  }
  if (parts.host.empty()) return std::nullopt;
  return parts;
}

// Builds an identifier from a command name: "allow-" and "a_b" give "allow-a-b". The permission
// list and the capability both use it, which is what lets find_permission() resolve the names
// granted.
std::string permission_name(std::string_view prefix, std::string_view command) {
  std::string name(prefix);
  for (const char c : command) name += c == '_' ? '-' : c;
  return name;
}

// The pointer leads into a static list, so it stays valid after the call; an unknown identifier
// gives null.
const Permission* find_permission(std::string_view identifier) {
  for (const auto& permission : agent_permissions()) {
    if (permission.identifier == identifier) return &permission;
  }
  return nullptr;
}

const PermissionSet* find_set(std::string_view identifier) {
  for (const auto& set : shell_permission_sets()) {
    if (set.identifier == identifier) return &set;
  }
  return nullptr;
}

// An entry without a remote pattern covers local pages only, and one with a pattern covers only
// pages that are not local. The window label must be equal in both cases.
bool entry_matches(const AccessEntry& entry, const CallContext& context) {
  if (entry.window != context.window_label) return false;
  if (!entry.remote) return context.local;
  return !context.local && matches(*entry.remote, context.url);
}

bool table_matches(const AccessTable& table, std::string_view command, const CallContext& context) {
  const auto found = table.find(command);
  if (found == table.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(),
                     [&](const AccessEntry& entry) { return entry_matches(entry, context); });
}

}  // namespace

std::string_view production_host() { return KORVANE_PRODUCTION_HOST; }
std::string_view staging_host() { return KORVANE_STAGING_HOST; }

// Scheme and host are compared exactly, case included. User info or a port makes the page not
// local, even when that part is empty.
bool is_agent_content_url(std::string_view url) {
  const auto parts = split_url(url);
  return parts && parts->scheme == kAgentContentScheme && !parts->has_userinfo &&
         parts->host == kAgentContentHost && !parts->has_port;
}

CallContext context_for(std::string_view window_label, std::string_view url) {
  return CallContext{std::string(window_label), is_agent_content_url(url), std::string(url)};
}

// Brings a configured host to the form matches() expects, where an empty port means the default
// one: "[::1]:443" becomes host "[::1]" with no port, while "[::1]:8443" keeps "8443".
UrlPattern https_pattern_for(std::string_view host) {
  const auto host_end = host.starts_with('[') ? host.find(']') : 0;
  const auto colon = host.find(':', host_end == std::string_view::npos ? 0 : host_end);
  if (colon == std::string_view::npos) return UrlPattern{std::string(host), ""};
  std::string port(host.substr(colon + 1));
  if (port == "443") port.clear();
  return UrlPattern{std::string(host.substr(0, colon)), port};
}

bool matches(const UrlPattern& pattern, std::string_view url) {
  const auto parts = split_url(url);
  if (!parts || parts->scheme != "https" || parts->host != pattern.hostname) return false;
  // A serializer drops the default port, so any port written out is explicit
  // and must be the pattern's own.
  if (pattern.port.empty()) return !parts->has_port;
  // The digit test also means that a pattern whose port is not a number matches nothing.
  return parts->has_port && is_port_text(parts->port) && parts->port == pattern.port;
}

const std::vector<Permission>& agent_permissions() {
  // Built on first use and then left unchanged, since find_permission() hands out pointers into
  // it.
  static const std::vector<Permission> permissions = [] {
    std::vector<Permission> list;
    for (const auto command : command_names()) {
      list.push_back({permission_name("allow-", command), {std::string(command)}, {}});
    }
    for (const auto command : command_names()) {
      list.push_back({permission_name("deny-", command), {}, {std::string(command)}});
    }
    return list;
  }();
  return permissions;
}

const std::vector<PermissionSet>& shell_permission_sets() {
  // Each set holds the shell commands that some handler really serves; an
  // area with none yet stays in the grant so a new query needs no new grant.
  static const std::vector<PermissionSet> sets = [] {
    std::vector<PermissionSet> list = {
        {"shell-path-default", {}},
        {"shell-event-default", {}},
        {"shell-window-default", {}},
        {"shell-webview-default", {}},
        {"shell-app-default",
         {std::string(kAppNameCommand), std::string(kAppVersionCommand),
          std::string(kAppIdentifierCommand)}},
        {"shell-image-default", {}},
        {"shell-resources-default", {}},
        {"shell-menu-default", {}},
        {"shell-tray-default", {}},
        {std::string(kDialogPermissionSet), {}},
    };
    // The dialog set must stay last in the list above, because list.back() is what receives these
    // commands.
    for (const auto command : kDialogCommands) list.back().commands.emplace_back(command);
    return list;
  }();
  return sets;
}

Capability agent_capability(std::string_view production, std::string_view staging) {
  Capability capability;
  capability.identifier = "agent-pages";
  capability.windows = {std::string(kMainWindowLabel)};
  capability.local = true;
  capability.remote = {https_pattern_for(production), https_pattern_for(staging)};
  // Only "allow-" permissions are granted here, so the denied table of a policy built from this
  // capability stays empty.
  for (const auto command : command_names()) {
    capability.permissions.push_back(permission_name("allow-", command));
  }
  for (const auto& set : shell_permission_sets()) {
    if (set.identifier != kDialogPermissionSet) capability.permissions.push_back(set.identifier);
  }
  return capability;
}

const AccessPolicy& AccessPolicy::agent() {
  static const AccessPolicy policy(agent_capability(production_host(), staging_host()));
  return policy;
}

AccessPolicy::AccessPolicy(const Capability& capability) {
  // Each window gets one entry for local pages and one per remote pattern, so one window with
  // local access and two hosts makes three. Every command named by a permission then receives this
  // same list.
  std::vector<AccessEntry> entries;
  for (const auto& window : capability.windows) {
    if (capability.local) entries.push_back({window, std::nullopt});
    for (const auto& pattern : capability.remote) entries.push_back({window, pattern});
  }
  auto add = [&](AccessTable& table, const std::string& command) {
    auto& list = table[command];
    for (const auto& entry : entries) {
      // A command can be named by several permissions, and two hosts can yield the same pattern;
      // an equal entry is kept once.
      if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    }
  };
  // An identifier is looked up as a single permission first and as a set second. One that is
  // neither adds nothing, so a misspelt grant shows up as a refused command, not as an error here.
  for (const auto& identifier : capability.permissions) {
    if (const auto* permission = find_permission(identifier)) {
      for (const auto& command : permission->allows) add(allowed_, command);
      for (const auto& command : permission->denies) add(denied_, command);
    } else if (const auto* set = find_set(identifier)) {
      for (const auto& command : set->commands) add(allowed_, command);
    }
  }
}

// A matching denial wins over any grant, and a command found in neither table is refused.
bool AccessPolicy::allows(std::string_view command, const CallContext& context) const {
  if (table_matches(denied_, command, context)) return false;
  return table_matches(allowed_, command, context);
}

// Tells whether the page may reach some command at all. It looks through the allowed entries of
// every command and does not consult the denied table, so a true result does not promise that a
// given command passes allows().
bool AccessPolicy::admits(const CallContext& context) const {
  return std::any_of(allowed_.begin(), allowed_.end(), [&](const auto& key) {
    return std::any_of(key.second.begin(), key.second.end(),
                       [&](const AccessEntry& entry) { return entry_matches(entry, context); });
  });
}

std::string refusal_text(std::string_view command) {
  std::string text = "Command ";
  text += command;
  text += " not allowed by ACL";
  return text;
}

}  // namespace korvane::shell
