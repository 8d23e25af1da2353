#include "folders/folder_list.h"

#include <unordered_set>

#include "folders/folder_store.h"
#include "platform/bounded_steps.h"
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
  bool is_new(std::string identity) { return identities.insert(std::move(identity)).second; }
};

// What the listing needs of a custom folder, found in one bounded step.
struct CustomFolderLook {
  std::string identity;
  bool exists = false;
};

std::vector<CustomFolderLook> look_at_custom_folders(const std::vector<std::string>& paths) {
  std::vector<platform::BoundedStep<CustomFolderLook>> steps;
  steps.reserve(paths.size());
  for (const auto& path : paths) {
    steps.push_back(
        {path, [path] {
           return CustomFolderLook{folder_identity(path), platform::is_existing_directory(path)};
         }});
  }
  auto answers = platform::run_bounded(std::move(steps));
  std::vector<CustomFolderLook> looks;
  looks.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A folder that did not answer is listed as one that is not there.
    looks.push_back(answers[i] ? std::move(*answers[i])
                               : CustomFolderLook{written_folder_identity(paths[i]), false});
  }
  return looks;
}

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

  std::vector<const DetectedFolder*> detected;
  std::vector<std::string> detected_paths;
  for (const auto* found : {&from_config, &existing}) {
    for (const DetectedFolder& folder : *found) {
      detected.push_back(&folder);
      detected_paths.push_back(folder.path);
    }
  }
  ListBuilder list;
  const auto detected_identities = folder_identities(detected_paths);
  for (std::size_t i = 0; i < detected.size(); ++i) {
    if (!list.is_new(detected_identities[i])) continue;
    list.entries.push_back(
        {detected[i]->label, platform::path_to_text(detected[i]->path), false, true});
  }

  auto file = folders_file_path(app);
  if (!file) return Unexpected{file.error()};
  std::vector<std::string> customs = read_custom_folders(*file);
  const auto looks = look_at_custom_folders(customs);
  list.entries.reserve(list.entries.size() + customs.size());
  list.identities.reserve(list.entries.size() + customs.size());
  for (std::size_t i = 0; i < customs.size(); ++i) {
    if (!list.is_new(looks[i].identity)) continue;
    std::string label = custom_folder_label(customs[i]);
    list.entries.push_back({std::move(label), std::move(customs[i]), true, looks[i].exists});
  }
  return std::move(list.entries);
}

}  // namespace korvane
