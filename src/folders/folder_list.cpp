#include "folders/folder_list.h"

#include <unordered_set>

#include "folders/folder_store.h"
#include "platform/fs.h"
#include "simulators/detection.h"
#include "simulators/same_folder.h"

namespace korvane {
namespace {

// The list under construction, with the identity of every folder in it:
// each path is resolved once, and a duplicate is found by hashing.
struct ListBuilder {
  std::vector<FolderEntry> entries;
  std::unordered_set<std::string> identities;

  /// True, and the folder now counted as listed, unless it already was.
  bool is_new(const std::string& path) { return identities.insert(folder_identity(path)).second; }
};

}  // namespace

std::string custom_folder_label(std::string_view path, PathStyle style) {
  const auto components = path_components(path, style);
  if (!components.empty()) {
    const PathComponent& last = components.back();
    if (last.kind == PathComponent::Kind::name && last.text != "." && last.text != "..") {
      return std::string(last.text);
    }
  }
  return std::string(path);
}

Result<std::vector<FolderEntry>, std::string> build_folder_list(const AppHandle& app) {
  const SimulatorBaseFolders bases = simulator_base_folders();
  const auto from_config = community_folders_from_config(config_file_candidates(bases));
  const auto existing = existing_default_community_folders(default_community_candidates(bases));

  ListBuilder list;
  for (const auto* detected : {&from_config, &existing}) {
    for (const DetectedFolder& folder : *detected) {
      if (!list.is_new(folder.path)) continue;
      list.entries.push_back({folder.label, platform::path_to_text(folder.path), false, true});
    }
  }

  auto file = folders_file_path(app);
  if (!file) return Unexpected{file.error()};
  std::vector<std::string> customs = read_custom_folders(*file);
  list.entries.reserve(list.entries.size() + customs.size());
  list.identities.reserve(list.entries.size() + customs.size());
  for (std::string& path : customs) {
    if (!list.is_new(path)) continue;
    const bool exists = platform::is_existing_directory(path);
    std::string label = custom_folder_label(path);
    list.entries.push_back({std::move(label), std::move(path), true, exists});
  }
  return std::move(list.entries);
}

}  // namespace korvane
