#pragma once
// The agent's own content: one file, the landing page, stored in the
// executable compressed with Brotli and served decompressed (cross builds,
// which have no Brotli, store the same bytes as they are).

#include <optional>
#include <string>
#include <string_view>

namespace korvane::shell {

struct EmbeddedFile {
  std::string_view path;
  std::string_view mime;
};

/// The only embedded file.
inline constexpr EmbeddedFile kLandingPage{"/index.html", "text/html"};

/// What the shell serves for a path of the agent's own content.
struct ContentResponse {
  EmbeddedFile file;
  std::string bytes;
};

/// The landing page, decompressed (UTF-8 HTML).
std::string landing_page_html();

/// The response for `path` ("/index.html" or anything else): always the
/// landing page, since it is the only file and the fallback for every path.
ContentResponse resolve_content(std::string_view path);

/// Decodes a complete Brotli stream; nothing when it is corrupt or truncated.
/// Only in builds with Brotli.
std::optional<std::string> brotli_decompress(std::string_view compressed);

}  // namespace korvane::shell
