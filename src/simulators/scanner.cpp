#include "simulators/scanner.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "commands/json_writer.h"
#include "core/text.h"
#include "platform/fs.h"
#include "simulators/path_rules.h"

namespace korvane {
namespace {

// A package sub-folder as listed, before its manifest is read.
struct ListedPackage {
  std::string name;    // native form, to build paths
  std::string folder;  // display text
};

// The package sub-folders of `path`, in the order of their lower-case names.
Result<std::vector<ListedPackage>> sorted_packages(const std::string& path) {
  auto entries = platform::list_directory(path);
  if (!entries) return Unexpected{entries.error()};

  std::vector<ListedPackage> packages;
  std::vector<std::string> keys;
  packages.reserve(entries->size());
  keys.reserve(entries->size());
  for (auto& entry : *entries) {
    // The listing has already followed links: plain files, whatever their
    // name, are never packages.
    if (!entry.is_directory) continue;
    std::string folder = platform::path_to_text(entry.name);
    keys.push_back(to_lower_full(folder));
    packages.push_back({std::move(entry.name), std::move(folder)});
  }

  // Each key is computed once; std::string compares bytes as unsigned char,
  // so this is the byte order of the UTF-8 keys, a prefix first.
  std::vector<std::size_t> order(packages.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<ListedPackage> sorted;
  sorted.reserve(packages.size());
  for (const std::size_t i : order) sorted.push_back(std::move(packages[i]));
  return sorted;
}

// The manifest text of the package at `package_path`, or nothing when the file
// cannot be opened or read (missing, a folder, a FIFO, no permission, ...).
std::optional<std::string> read_manifest(const std::string& package_path) {
  auto bytes = platform::read_file_prefix(join_path(package_path, "manifest.json"),
                                          MANIFEST_READ_LIMIT);
  if (!bytes) return std::nullopt;
  // Most manifests are valid UTF-8: keep the buffer as it is read.
  if (is_valid_utf8(*bytes)) return std::move(*bytes);
  std::string text;
  text.reserve(bytes->size() + 16);
  append_utf8_lossy(text, *bytes);
  return text;
}

// Lists `path` and hands each package, manifest read, to `visit` in sorted
// order. Each manifest is read and closed before the next is opened.
template <class Visit>
Result<void> for_each_package(const std::string& path, Visit&& visit) {
  auto packages = sorted_packages(path);
  if (!packages) return Unexpected{packages.error()};
  for (auto& package : *packages) {
    std::optional<std::string> manifest = read_manifest(join_path(path, package.name));
    visit(PackageEntry{std::move(package.folder), std::move(manifest)});
  }
  return {};
}

}  // namespace

Result<std::vector<PackageEntry>> scan_folder(const std::string& path) {
  std::vector<PackageEntry> entries;
  auto listed = for_each_package(
      path, [&entries](PackageEntry&& entry) { entries.push_back(std::move(entry)); });
  if (!listed) return Unexpected{listed.error()};
  return entries;
}

std::vector<FolderScanResult> scan_all_folders(const std::vector<FolderEntry>& folders) {
  std::vector<FolderScanResult> results;
  results.reserve(folders.size());
  for (const auto& folder : folders) {
    auto packages = scan_folder(folder.path);
    if (packages) {
      results.push_back({folder.label, std::move(*packages), std::nullopt});
    } else {
      results.push_back({folder.label, {}, platform::system_error_text(packages.error())});
    }
  }
  return results;
}

std::string scan_all_folders_json(const std::vector<FolderEntry>& folders) {
  // The members of FolderScanResult, in the order its encoder writes them;
  // each package is encoded as soon as its manifest is read and then dropped.
  std::string out;
  out += '[';
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"label\":";
    append_json_string(out, folders[i].label);
    out += ",\"packages\":[";
    bool first = true;
    auto listed = for_each_package(folders[i].path, [&](PackageEntry&& entry) {
      if (!first) out += ',';
      first = false;
      append_record(out, entry);
    });
    out += "],\"error\":";
    if (listed) {
      out += "null";
    } else {
      append_json_string(out, platform::system_error_text(listed.error()));
    }
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace korvane
