#include "core/path_rules.h"

namespace korvane {
namespace {

using Kind = PathComponent::Kind;

constexpr std::string_view kVerbatimPrefix = R"(\\?\)";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The end of the name that starts at `from`: the next separator, or the end.
std::size_t name_end(std::string_view path, std::size_t from, bool backslash_only,
                     PathStyle style) {
  while (from < path.size()) {
    const char c = path[from];
    if (backslash_only ? c == '\\' : is_path_separator(c, style)) break;
    ++from;
  }
  return from;
}

struct Prefix {
  Kind kind;
  std::size_t length = 0;  // 0: no prefix
};

// Only the exact backslash form \\?\ skips Win32 normalisation; with a
// slash in it, it is an ordinary device path like \\.\ (both read the next
// name as a device).
Prefix windows_prefix(std::string_view path) {
  constexpr auto style = PathStyle::windows;
  auto sep = [&](std::size_t i) { return i < path.size() && is_path_separator(path[i], style); };

  if (path.starts_with(kVerbatimPrefix)) {
    const std::string_view rest = path.substr(kVerbatimPrefix.size());
    const std::size_t start = kVerbatimPrefix.size();
    if (rest.starts_with(R"(UNC\)")) {
      const std::size_t server_end = name_end(path, start + 4, true, style);
      const std::size_t share_end =
          server_end < path.size() ? name_end(path, server_end + 1, true, style) : server_end;
      return {Kind::verbatim_unc, share_end};
    }
    if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
        (rest.size() == 2 || rest[2] == '\\')) {
      return {Kind::verbatim_drive, start + 2};
    }
    return {Kind::verbatim, name_end(path, start, true, style)};
  }
  if (sep(0) && sep(1) && path.size() >= 4 && (path[2] == '.' || path[2] == '?') && sep(3)) {
    return {Kind::device, name_end(path, 4, false, style)};
  }
  if (sep(0) && sep(1)) {
    const std::size_t server_end = name_end(path, 2, false, style);
    if (server_end == 2 || server_end >= path.size()) return {Kind::root, 0};
    const std::size_t share_end = name_end(path, server_end + 1, false, style);
    if (share_end == server_end + 1) return {Kind::root, 0};
    return {Kind::unc, share_end};
  }
  if (path.size() >= 2 && is_ascii_letter(path[0]) && path[1] == ':') return {Kind::drive, 2};
  return {Kind::root, 0};
}

// Prefix texts may be written with either separator (//server/share).
bool same_text_any_separator(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const bool sep_a = is_path_separator(a[i], PathStyle::windows);
    const bool sep_b = is_path_separator(b[i], PathStyle::windows);
    if (sep_a != sep_b || (!sep_a && a[i] != b[i])) return false;
  }
  return true;
}

// Equal texts, the character at `letter` compared without case.
bool same_text_but_letter(std::string_view a, std::string_view b, std::size_t letter) {
  if (a.size() != b.size() || a.size() <= letter) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (i == letter ? ascii_lower(a[i]) != ascii_lower(b[i]) : a[i] != b[i]) return false;
  }
  return true;
}

bool same_component(const PathComponent& a, const PathComponent& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::drive:
      return same_text_but_letter(a.text, b.text, 0);
    case Kind::verbatim_drive:
      return same_text_but_letter(a.text, b.text, kVerbatimPrefix.size());
    case Kind::unc:
    case Kind::device:
      return same_text_any_separator(a.text, b.text);
    case Kind::root:
      return true;
    case Kind::verbatim_unc:
    case Kind::verbatim:
    case Kind::current_dir:
    case Kind::name:
      return a.text == b.text;
  }
  return false;
}

}  // namespace

bool is_path_separator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

std::string join_path(std::string_view first, std::string_view second, PathStyle style) {
  std::string out;
  out.reserve(first.size() + 1 + second.size());
  out.append(first);
  append_path_name(out, second, style);
  return out;
}

void append_path_name(std::string& path, std::string_view name, PathStyle style) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') {
    path += style == PathStyle::windows ? '\\' : '/';
  }
  path.append(name);
}

std::string_view parent_folder(std::string_view path, PathStyle style) {
  std::size_t prefix = 0;
  bool verbatim = false;
  if (style == PathStyle::windows) {
    const Prefix p = windows_prefix(path);
    prefix = p.length;
    verbatim =
        p.kind == Kind::verbatim_drive || p.kind == Kind::verbatim_unc || p.kind == Kind::verbatim;
  }
  auto separates = [&](char c) { return verbatim ? c == '\\' : is_path_separator(c, style); };

  std::size_t end = path.size();
  while (end > prefix && separates(path[end - 1])) --end;
  std::size_t start = end;
  while (start > prefix && !separates(path[start - 1])) --start;
  if (start == end) return {};
  std::size_t cut = start;
  while (cut > prefix && separates(path[cut - 1])) --cut;
  if (cut == prefix && start > prefix) ++cut;  // the root separator stays
  return path.substr(0, cut);
}

std::vector<PathComponent> path_components(std::string_view path, PathStyle style) {
  std::vector<PathComponent> out;
  std::size_t pos = 0;
  bool verbatim = false;
  bool has_root = false;

  if (style == PathStyle::windows) {
    const Prefix prefix = windows_prefix(path);
    if (prefix.length > 0) {
      out.push_back({prefix.kind, path.substr(0, prefix.length)});
      pos = prefix.length;
      verbatim = prefix.kind == Kind::verbatim_drive || prefix.kind == Kind::verbatim_unc ||
                 prefix.kind == Kind::verbatim;
      // Every prefix but a bare drive stands for a rooted path, so that
      // \\server\share and \\server\share\ name the same folder.
      has_root = prefix.kind != Kind::drive;
    }
  }
  auto separates = [&](char c) { return verbatim ? c == '\\' : is_path_separator(c, style); };

  if (pos < path.size() && separates(path[pos])) {
    out.push_back({Kind::root, path.substr(pos, 1)});
    has_root = true;
    ++pos;
  } else if (has_root) {
    out.push_back({Kind::root, path.substr(pos, 0)});
  }

  bool first_name = true;
  while (pos < path.size()) {
    if (separates(path[pos])) {
      ++pos;
      continue;
    }
    const std::size_t end = name_end(path, pos, verbatim, style);
    const std::string_view name = path.substr(pos, end - pos);
    if (name == "." && !verbatim) {
      if (first_name && !has_root) out.push_back({Kind::current_dir, name});
    } else {
      out.push_back({Kind::name, name});
    }
    first_name = false;
    pos = end;
  }
  return out;
}

bool same_components(std::string_view a, std::string_view b, PathStyle style) {
  const auto left = path_components(a, style);
  const auto right = path_components(b, style);
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (!same_component(left[i], right[i])) return false;
  }
  return true;
}

std::string comparison_key(std::string_view path, PathStyle style) {
  std::string key;
  key.reserve(path.size() + 16);
  for (const PathComponent& c : path_components(path, style)) {
    // The kind, then the text's length, so that no two lists of components
    // run together into one key.
    key += static_cast<char>('a' + static_cast<int>(c.kind));
    const std::string_view text = c.kind == Kind::root ? std::string_view() : c.text;
    key += std::to_string(text.size());
    key += ':';
    const std::size_t start = key.size();
    key.append(text);
    switch (c.kind) {
      case Kind::drive:
        key[start] = ascii_lower(key[start]);
        break;
      case Kind::verbatim_drive:
        key[start + kVerbatimPrefix.size()] = ascii_lower(key[start + kVerbatimPrefix.size()]);
        break;
      case Kind::unc:
      case Kind::device:
        for (std::size_t i = start; i < key.size(); ++i) {
          if (key[i] == '/') key[i] = '\\';
        }
        break;
      default:
        break;
    }
  }
  return key;
}

}  // namespace korvane
