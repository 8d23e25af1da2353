#include "folders/folder_edit.h"

#include <algorithm>

#include "core/path_rules.h"
#include "folders/file_url.h"
#include "folders/folder_list.h"
#include "folders/folder_store.h"
#include "platform/fs.h"
#include "simulators/same_folder.h"

namespace korvane {
namespace {

// The chosen folder as text for folders.txt, or the dialog's error text.
Result<std::string, std::string> chosen_folder_text(const FolderChoice& choice) {
  if (const auto* picked = std::get_if<PickedPath>(&choice)) {
    return platform::path_to_text(picked->path);
  }
  const auto& url = std::get<PickedUrl>(choice).url;
  if (auto path = file_url_to_path(url)) return platform::path_to_text(*path);
  return Unexpected{std::string("URL is not a valid path")};
}

}  // namespace

namespace {

// The identities of `path` (last) and of every entry, each resolved once in a
// bounded step: an entry on a folder that stopped answering is compared as
// written.
std::vector<std::string> identities_with(const std::vector<std::string>& folders,
                                         const std::string& path) {
  std::vector<std::string> paths = folders;
  paths.push_back(path);
  return folder_identities(paths);
}

}  // namespace

bool add_custom_folder(std::vector<std::string>& folders, const std::string& path) {
  const auto identities = identities_with(folders, path);
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (identities[i] == identities.back()) return false;
  }
  folders.push_back(path);
  return true;
}

void remove_custom_folder(std::vector<std::string>& folders, const std::string& path) {
  const auto identities = identities_with(folders, path);
  std::vector<std::string> kept;
  kept.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (identities[i] != identities.back()) kept.push_back(std::move(folders[i]));
  }
  folders = std::move(kept);
}

Result<std::vector<FolderEntry>, std::string> add_folder(const AppHandle& app) {
  if (app.folder_picker == nullptr) {
    return Unexpected{std::string("dossier choisi illisible : no folder picker")};
  }
  const FolderChoice choice = app.folder_picker->pick_folder();
  if (std::holds_alternative<PickCancelled>(choice)) return build_folder_list(app);

  auto chosen = chosen_folder_text(choice);
  if (!chosen) return Unexpected{"dossier choisi illisible : " + chosen.error()};
  // Such a path would come back from folders.txt as another path, or as two.
  if (!can_hold_custom_folder(*chosen)) {
    return Unexpected{std::string(
        "dossier choisi non enregistrable : le chemin contient un saut de ligne ou commence ou "
        "finit par un blanc")};
  }

  auto file = folders_file_path(app);
  if (!file) return Unexpected{"dossier de configuration : " + file.error()};

  auto edited = edit_custom_folders(*file, [&](std::vector<std::string>& folders) {
    return add_custom_folder(folders, *chosen);
  });
  if (!edited) {
    return Unexpected{"écriture de " + platform::path_to_text(edited.error().path) + " : " +
                      platform::system_error_text(edited.error().error)};
  }
  return build_folder_list(app);
}

Result<std::vector<FolderEntry>, std::string> remove_folder(const AppHandle& app,
                                                            const std::string& path) {
  auto file = folders_file_path(app);
  if (!file) return Unexpected{file.error()};

  auto edited = edit_custom_folders(*file, [&](std::vector<std::string>& folders) {
    const std::size_t before = folders.size();
    remove_custom_folder(folders, path);
    return folders.size() != before;
  });
  if (!edited) return Unexpected{platform::system_error_text(edited.error().error)};
  return build_folder_list(app);
}

}  // namespace korvane
