#include "simulators/scanner.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "core/json_writer.h"
#include "core/path_rules.h"
#include "core/text.h"
#include "platform/fs.h"
#include "platform/memory.h"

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

// The manifest as text: its first bytes, or nothing when the file cannot be
// opened or read (missing, a folder, a FIFO, no permission, ...).
std::optional<std::string> read_manifest(const std::string& package_path) {
  auto bytes =
      platform::read_file_prefix(join_path(package_path, "manifest.json"), MANIFEST_READ_LIMIT);
  if (!bytes) return std::nullopt;
  // Most manifests are valid UTF-8: keep the buffer as it is read.
  if (is_valid_utf8(*bytes)) return std::move(*bytes);
  return utf8_lossy(*bytes);
}

}  // namespace

Result<std::vector<PackageEntry>> scan_folder(const std::string& path) {
  auto packages = sorted_packages(path);
  if (!packages) return Unexpected{packages.error()};
  // Each manifest is read and closed before the next is opened.
  std::vector<PackageEntry> entries;
  entries.reserve(packages->size());
  for (auto& package : *packages)
    entries.push_back({std::move(package.folder), read_manifest(join_path(path, package.name))});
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
  // Listing first gives the number of packages, from which the size of the
  // answer is projected as it is written. The answer is the one large buffer:
  // growing it late would hold two copies of nearly all of it at once.
  std::vector<Result<std::vector<ListedPackage>>> listings;
  listings.reserve(folders.size());
  std::size_t total = 0;
  for (const auto& folder : folders) {
    listings.push_back(sorted_packages(folder.path));
    if (listings.back()) total += listings.back()->size();
  }

  std::string out;
  std::string manifest_path;
  std::string manifest_bytes;  // one buffer for every manifest
  std::size_t done = 0;
  auto make_room = [&](std::size_t needed) {
    if (out.capacity() - out.size() >= needed) return;
    const double share = double(total) / double(done > 0 ? done : 1);
    const auto projected = static_cast<std::size_t>(double(out.size() + needed) * share * 1.2);
    std::string bigger;  // reserve() on a fresh string takes the size asked, no more
    bigger.reserve(std::max(out.size() + 2 * needed, projected));
    platform::prefer_large_pages(bigger.data(), bigger.capacity());
    bigger.append(out);
    out.swap(bigger);
  };

  // Each package goes through the record encoder as soon as its manifest is
  // read, straight from the read buffer, and is dropped before the next read.
  out += '[';
  for (std::size_t i = 0; i < folders.size(); ++i) {
    make_room(json_string_room(folders[i].label.size()) + 64);
    if (i > 0) out += ',';
    const auto& listing = listings[i];
    std::size_t next = 0;
    auto next_package = [&]() -> std::optional<PackageView> {
      if (!listing || next == listing->size()) return std::nullopt;
      const ListedPackage& package = (*listing)[next++];
      manifest_path.assign(folders[i].path);
      append_path_name(manifest_path, package.name);
      append_path_name(manifest_path, "manifest.json");
      const auto bytes =
          platform::read_file_prefix(manifest_path, MANIFEST_READ_LIMIT, manifest_bytes);
      ++done;
      make_room(json_string_room(package.folder.size()) +
                json_string_room(bytes ? bytes->size() : 0) + 64);
      // Ill-formed UTF-8 is decoded lossily as the encoder copies it.
      if (!bytes) return PackageView{package.folder, std::nullopt};
      return PackageView{package.folder, *bytes};
    };
    const std::string error =
        listing ? std::string() : platform::system_error_text(listing.error());
    append_scan_result(out, folders[i].label, next_package,
                       listing ? std::nullopt : std::optional<std::string_view>(error));
  }
  out += ']';
  return out;
}

}  // namespace korvane
