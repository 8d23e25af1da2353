#include "folders/folder_list.h"

#include "folders/folder_store.h"
#include "platform/fs.h"
#include "simulators/detection.h"
#include "simulators/same_folder.h"

namespace korvane {
namespace {

// The list under construction keeps each entry's native path beside its
// record: records carry display text, while same_folder needs the path.
struct ListBuilder {
  std::vector<FolderEntry> entries;
  std::vector<std::string> native_paths;

  bool holds(const std::string& path) const {
    for (const std::string& listed : native_paths) {
      if (same_folder(listed, path)) return true;
    }
    return false;
  }

  void add(FolderEntry entry, const std::string& native_path) {
    entries.push_back(std::move(entry));
    native_paths.push_back(native_path);
  }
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
      if (list.holds(folder.path)) continue;
      list.add({folder.label, platform::path_to_text(folder.path), false, true}, folder.path);
    }
  }

  auto file = folders_file_path(app);
  if (!file) return Unexpected{file.error()};
  for (const std::string& path : read_custom_folders(*file)) {
    if (list.holds(path)) continue;
    list.add({custom_folder_label(path), path, true, platform::is_existing_directory(path)}, path);
  }
  return std::move(list.entries);
}

}  // namespace korvane
