#include "folders/file_url.h"

#include <vector>

#include "core/text.h"

namespace korvane {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%41" becomes "A"; a "%" not followed by two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || equals_ignoring_ascii_case(segment, ".%2e") ||
         equals_ignoring_ascii_case(segment, "%2e.") ||
         equals_ignoring_ascii_case(segment, "%2e%2e");
}

// "C:" or the older "C|".
bool is_drive_letter(std::string_view segment) {
  return segment.size() == 2 &&
         ((segment[0] >= 'A' && segment[0] <= 'Z') || (segment[0] >= 'a' && segment[0] <= 'z')) &&
         (segment[1] == ':' || segment[1] == '|');
}

std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    segments.push_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

// Resolves "." and ".." as URL parsers do; a dot segment at the end leaves a
// trailing slash. `keep` leading segments (a drive letter) are never popped.
std::vector<std::string_view> remove_dot_segments(const std::vector<std::string_view>& segments,
                                                  std::size_t keep) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const bool last = i + 1 == segments.size();
    if (is_single_dot(segments[i])) {
      if (last) out.emplace_back();
    } else if (is_double_dot(segments[i])) {
      if (out.size() > keep) out.pop_back();
      if (last) out.emplace_back();
    } else {
      out.push_back(segments[i]);
    }
  }
  return out;
}

// Decodes each segment and joins them; nothing when a name cannot be a path.
std::optional<std::string> join_decoded(const std::vector<std::string_view>& segments,
                                        char separator, PathStyle style) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += separator;
    const std::string name = percent_decode(segments[i]);
    if (name.find('\0') != std::string::npos) return std::nullopt;
    // Windows names are Unicode; POSIX names are any bytes.
    if (style == PathStyle::windows && !is_valid_utf8(name)) return std::nullopt;
    out += name;
  }
  return out;
}

std::optional<std::string> windows_path(std::string_view host, std::string_view path) {
  // Everything after the leading slash: "/C:/x" gives {"C:", "x"}.
  if (path.empty() || path.front() != '/') return std::nullopt;
  auto segments = split_segments(path.substr(1));

  if (!host.empty()) {
    segments = remove_dot_segments(segments, 0);
    if (segments.empty() || segments.front().empty()) return std::nullopt;
    auto rest = join_decoded(segments, '\\', PathStyle::windows);
    if (!rest) return std::nullopt;
    return "\\\\" + percent_decode(host) + "\\" + *rest;
  }
  if (is_drive_letter(segments.front())) {
    std::string drive{segments.front()[0], ':'};
    segments.erase(segments.begin());
    segments = remove_dot_segments(segments, 0);
    auto rest = join_decoded(segments, '\\', PathStyle::windows);
    if (!rest) return std::nullopt;
    return drive + "\\" + *rest;
  }
  // file:////server/share: a UNC path carried in the path (RFC 8089, E.3.2).
  if (segments.size() >= 2 && segments[0].empty() && !segments[1].empty()) {
    return windows_path(segments[1], path.substr(2 + segments[1].size()));
  }
  return std::nullopt;
}

std::optional<std::string> posix_path(std::string_view host, std::string_view path) {
  if (!host.empty() || path.empty() || path.front() != '/') return std::nullopt;
  auto segments = remove_dot_segments(split_segments(path.substr(1)), 0);
  auto rest = join_decoded(segments, '/', PathStyle::posix);
  if (!rest) return std::nullopt;
  return "/" + *rest;
}

}  // namespace

std::optional<std::string> file_url_to_path(std::string_view url, PathStyle style) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !equals_ignoring_ascii_case(url.substr(0, colon), "file"))
    return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));

  std::string_view host;
  std::string_view path = rest;
  if (rest.starts_with("//")) {
    const auto slash = rest.find('/', 2);
    host = rest.substr(2, slash == std::string_view::npos ? std::string_view::npos : slash - 2);
    path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    // file://C:/x: a drive letter written where the host goes.
    if (style == PathStyle::windows && is_drive_letter(host))
      return windows_path({}, rest.substr(1));
    // File URLs carry neither a user nor a port.
    if (host.find_first_of("@:") != std::string_view::npos) return std::nullopt;
    if (equals_ignoring_ascii_case(host, "localhost")) host = {};
  } else if (style == PathStyle::windows && !path.starts_with("/") && path.size() >= 2 &&
             is_drive_letter(path.substr(0, 2))) {
    // file:C:/x, the form without slashes (RFC 8089, E.2).
    std::string with_slash = "/" + std::string(path);
    return windows_path({}, with_slash);
  }

  return style == PathStyle::windows ? windows_path(host, path) : posix_path(host, path);
}

}  // namespace korvane
