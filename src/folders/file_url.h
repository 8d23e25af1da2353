#pragma once
// file: URLs (RFC 8089) as file-system paths. Some folder pickers answer with
// a URL rather than a path.

#include <optional>
#include <string>
#include <string_view>

#include "core/path_rules.h"

namespace korvane {

/// The path that a file URL names, in `style`:
///   file:///C:/x  -> C:\x        file://server/share/x -> \\server\share\x  (Windows)
///   file:///home/x -> /home/x    (POSIX; a host other than localhost names no path)
/// Percent escapes are decoded, "." and ".." segments resolved, a query or
/// fragment ignored. Nothing when the URL is not a file URL or names no path.
std::optional<std::string> file_url_to_path(std::string_view url,
                                            PathStyle style = native_path_style);

}  // namespace korvane
