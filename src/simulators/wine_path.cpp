/*
 * Maps a Windows path to a host path in three steps: the text is split into a drive letter and
 * names, the letter becomes a root folder through the prefix, and the names are looked up one by
 * one below that root. Splitting works on the text alone; the later steps ask the file system, so
 * an answer depends on what exists at the time of the call. host_path is a separate entrance for
 * paths already in Linux form and swaps only the home at their front.
 */
#include "simulators/wine_path.h"

#include "core/text.h"
#include "platform/fs.h"
#include "core/path_rules.h"

namespace korvane {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string child_path(const std::string& folder, std::string_view name) {
  return join_path(folder, name, PathStyle::posix);
}

// The caller must pass `wanted_lower` already lowered by to_lower_full. A name on disk that is not
// valid UTF-8 never matches here.
bool same_name_ignoring_case(std::string_view on_disk, const std::string& wanted_lower) {
  return is_valid_utf8(on_disk) && to_lower_full(on_disk) == wanted_lower;
}

struct Walk {
  std::string path;
  bool complete;  ///< every name was found
};

// Looks the names up from `root` on; from the first name that is missing on,
// the rest is appended as written, where Wine would create it.
Walk walk(std::string root, const std::vector<std::string>& names, std::size_t from) {
  Walk out{std::move(root), true};
  for (std::size_t i = from; i < names.size(); ++i) {
    std::optional<std::string> found;
    if (out.complete) found = name_in_folder(out.path, names[i]);
    // Once cleared, the flag stays false, so no later name is looked up below a folder that was
    // not found.
    if (!found) out.complete = false;
    out.path = child_path(out.path, found ? *found : names[i]);
  }
  return out;
}

// Where the drive's root lies, through its link in dosdevices.
std::optional<std::string> drive_root(const WinePrefix& prefix, char letter) {
  const std::string drive_c = prefix.path + "/drive_c";
  const std::string link = prefix.path + "/dosdevices/" + letter + ":";
  if (auto target = platform::final_path(link)) {
    // The usual c: -> ../drive_c is shown as the prefix's own drive_c.
    if (letter == 'c') {
      // Both sides are resolved before they are compared, so the spelling of the link does not
      // matter. Returning the unresolved drive_c keeps the result below prefix.path; a c: that
      // leads elsewhere gives its resolved target instead.
      if (const auto own = platform::final_path(drive_c); own && *own == *target) return drive_c;
    }
    return std::move(target).value();
  }
  if (letter == 'c') return drive_c;
  if (letter == 'z') return std::string("/");
  return std::nullopt;
}

std::vector<std::string> names_of(std::string_view absolute) {
  std::vector<std::string> names;
  for (const auto& component : path_components(absolute, PathStyle::posix)) {
    if (component.kind == PathComponent::Kind::name) names.emplace_back(component.text);
  }
  return names;
}

// How many leading names of `names` spell `home`, when they all do (compared
// as Wine compares them); zero otherwise.
std::size_t home_names_at_front(const std::vector<std::string>& names, const std::string& home) {
  const auto home_names = names_of(home);
  if (home_names.empty() || home_names.size() > names.size()) return 0;
  for (std::size_t i = 0; i < home_names.size(); ++i) {
    // The exact comparison comes first, so names that are not valid UTF-8 can still match. With
    // home /home/u, the names home, U, MSFS give 2, and the caller goes on from MSFS.
    if (names[i] != home_names[i] &&
        !same_name_ignoring_case(names[i], to_lower_full(home_names[i])))
      return 0;
  }
  return home_names.size();
}

}  // namespace

std::optional<std::string> name_in_folder(const std::string& folder, const std::string& name) {
  // An exact match that is a folder needs no listing.
  if (platform::is_existing_directory(child_path(folder, name))) return name;
  const auto entries = platform::list_directory(folder);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) {
    // Reached for an exact name that is not a folder, such as a file. This pass must finish before
    // the one that ignores case, or an earlier entry in another case could win.
    if (entry.name == name) return name;
  }
  if (!is_valid_utf8(name)) return std::nullopt;
  const std::string wanted = to_lower_full(name);
  for (const auto& entry : *entries) {
    if (same_name_ignoring_case(entry.name, wanted)) return entry.name;
  }
  return std::nullopt;
}

std::optional<DrivePath> parse_drive_path(std::string_view windows_path) {
  // The size is tested first because the next tests read three characters. `\\?\C:\x` fails on its
  // first character, `C:x` on its third.
  if (windows_path.size() < 3 || !is_ascii_letter(windows_path[0]) || windows_path[1] != ':' ||
      !is_path_separator(windows_path[2], PathStyle::windows)) {
    return std::nullopt;
  }
  DrivePath out{ascii_lower(windows_path[0]), {}};
  for (const auto& component : path_components(windows_path, PathStyle::windows)) {
    if (component.kind != PathComponent::Kind::name) continue;
    if (component.text == "..") {
      // At the root there is nothing to drop, so `..` has no effect there. `C:\a\..\b\c\..` adds
      // a, drops it, adds b and c, drops c, and leaves b.
      if (!out.names.empty()) out.names.pop_back();
    } else {
      out.names.emplace_back(component.text);
    }
  }
  return out;
}

std::string host_path(const std::optional<SandboxHome>& sandbox, const std::string& path) {
  if (!sandbox) return path;
  std::string_view home = sandbox->home;
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // The character after the home must be a slash or the end of the path: with home /home/u,
  // /home/ux/MSFS is returned unchanged.
  if (!path.starts_with(home) || (path.size() > home.size() && path[home.size()] != '/')) {
    return path;
  }
  const std::string stored = sandbox->stored_in + path.substr(home.size());
  return platform::is_existing_directory(stored) ? stored : path;
}

std::optional<std::string> linux_path_in_prefix(const WinePrefix& prefix,
                                                std::string_view windows_path) {
  const auto drive = parse_drive_path(windows_path);
  if (!drive) return std::nullopt;
  auto root = drive_root(prefix, drive->letter);
  if (!root) return std::nullopt;

  // Through Z:, a sandboxed Steam's home is its stored copy; a folder the
  // user shared with the sandbox keeps its host path.
  if (prefix.sandbox && *root == "/") {
    // Zero means the path is not below the home, and the plain walk at the end handles it.
    if (const std::size_t skip = home_names_at_front(drive->names, prefix.sandbox->home)) {
      Walk stored = walk(prefix.sandbox->stored_in, drive->names, skip);
      if (stored.complete) return std::move(stored.path);
      // The host is walked only when the stored copy lacks a name. If both are incomplete, the
      // stored path wins, so a folder not yet created is placed in the sandbox's home.
      Walk host = walk(*root, drive->names, 0);
      return std::move(host.complete ? host.path : stored.path);
    }
  }
  return walk(std::move(*root), drive->names, 0).path;
}

}  // namespace korvane
