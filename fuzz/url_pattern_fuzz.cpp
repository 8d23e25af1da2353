// The access policy's URL match. A URL that matches must be an https URL
// whose host, read the way a browser reads the authority, is the pattern's
// host, on the pattern's port (the default one for the service's origins).
// The whole check agrees: a remote page may call a command only when its URL
// matches one of the two patterns, and only in the window "main".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "shell/access_policy.h"

namespace {

struct Authority {
  std::string_view host;
  std::string_view port;
  bool has_port = false;
};

// The host and port of an https URL, or nothing. The authority ends at the
// first of / ? # and \ (a browser reads \ as / in an https URL); user
// information ends at the last @.
bool read_authority(std::string_view url, Authority& out) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  const auto colon = authority.rfind(':');
  const auto bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    out.host = authority.substr(0, colon);
    out.port = authority.substr(colon + 1);
    out.has_port = true;
  } else {
    out.host = authority;
  }
  return true;
}

void check_match(const korvane::shell::UrlPattern& pattern, std::string_view url) {
  if (!korvane::shell::matches(pattern, url)) return;
  Authority authority;
  FUZZ_CHECK(read_authority(url, authority));
  FUZZ_CHECK(authority.host == pattern.hostname);
  if (pattern.port.empty()) {
    FUZZ_CHECK(!authority.has_port || authority.port.empty() || authority.port == "443");
  } else {
    FUZZ_CHECK(authority.has_port && authority.port == pattern.port);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace shell = korvane::shell;
  const std::string_view url(reinterpret_cast<const char*>(data), size);

  static const auto production = shell::https_pattern_for(shell::production_host());
  static const auto staging = shell::https_pattern_for(shell::staging_host());
  // A test deployment's host with an explicit port, and an IPv6 literal.
  static const auto with_port = shell::https_pattern_for("localhost:8443");
  static const auto ipv6 = shell::https_pattern_for("[::1]");
  FUZZ_CHECK(production.port.empty() && staging.port.empty());
  for (const auto* pattern : {&production, &staging, &with_port, &ipv6}) check_match(*pattern, url);

  const bool service_page = shell::matches(production, url) || shell::matches(staging, url);
  const auto& policy = shell::AccessPolicy::agent();
  const auto in_main = shell::context_for("main", url);
  if (in_main.local) {
    // Exactly the agent's own origin: no other host that merely begins alike.
    constexpr std::string_view kOrigin = "korvane://localhost";
    FUZZ_CHECK(url.starts_with(kOrigin));
    FUZZ_CHECK(url.size() == kOrigin.size() ||
               std::string_view("/?#").find(url[kOrigin.size()]) != std::string_view::npos);
    FUZZ_CHECK(!service_page);
  } else {
    FUZZ_CHECK(policy.allows("scan_folders", in_main) == service_page);
    FUZZ_CHECK(policy.allows("remove_folder", in_main) == service_page);
  }
  // Not the agent's commands under another spelling, nor the dialog's.
  FUZZ_CHECK(!policy.allows("Scan_folders", in_main));
  FUZZ_CHECK(!policy.allows("scan_folders ", in_main));
  // No other window, whatever the page.
  FUZZ_CHECK(!policy.allows("scan_folders", shell::context_for("Main", url)));
  FUZZ_CHECK(!policy.allows("list_folders", shell::context_for("", url)));
  return 0;
}
