#include "folders/folder_edit.h"

#include <algorithm>
#include <functional>

#include "folders/file_url.h"
#include "folders/folder_list.h"
#include "folders/folder_store.h"
#include "platform/fs.h"
#include "simulators/path_rules.h"
#include "simulators/same_folder.h"

namespace korvane {
namespace {

// The file that could not be written, and why.
struct EditFailure {
  std::string path;
  SystemError error;
};

// A change to the custom folder list; true when it changed the list.
using ListChange = std::function<bool(std::vector<std::string>&)>;

// Where the unreadable content of folders.txt is kept before it is replaced:
// folders.txt.bak, or folders.txt.bak-2, -3, ... so no older copy is lost.
std::string fresh_backup_path(const std::string& file) {
  std::string candidate = file + ".bak";
  for (int n = 2; platform::final_path(candidate).has_value(); ++n) {
    candidate = file + ".bak-" + std::to_string(n);
  }
  return candidate;
}

// Deletes what writers killed half-way left beside `file`. Only called under
// the lock: every temporary file there then belongs to a dead writer.
void remove_abandoned_temporary_files(const std::string& file) {
  const std::string folder = containing_folder(file);
  const std::string prefix = platform::temporary_file_prefix(file);
  auto entries = platform::list_directory(folder);
  if (!entries) return;
  for (const auto& entry : *entries) {
    const std::string path = join_path(folder, entry.name);
    if (!entry.is_directory && path.compare(0, prefix.size(), prefix) == 0)
      (void)platform::remove_file(path);
  }
}

// Read, change and rewrite folders.txt under a lock on folders.txt.lock, so
// that an addition and a removal, in this process or another, cannot undo
// each other. A change that does nothing to the list as first read takes no
// lock and writes nothing. Returns whether the file was rewritten.
Result<bool, EditFailure> edit_custom_folders(const std::string& file, const ListChange& change) {
  if (auto first = read_custom_folders(file); !change(first)) return false;

  if (auto made = platform::create_directories(containing_folder(file)); !made) {
    return Unexpected{EditFailure{file, made.error()}};
  }
  const std::string lock_path = file + ".lock";
  auto lock = platform::FileLock::acquire(lock_path);
  if (!lock) return Unexpected{EditFailure{lock_path, lock.error()}};
  remove_abandoned_temporary_files(file);

  // Read again: another writer may have finished while we waited.
  CustomFolderFile current = load_custom_folders(file);
  if (!change(current.folders)) return false;
  if (current.state == FolderFileState::unreadable) {
    const std::string backup = fresh_backup_path(file);
    if (auto copied = platform::copy_file(file, backup); !copied) {
      return Unexpected{EditFailure{backup, copied.error()}};
    }
  }
  if (auto written = write_custom_folders(file, current.folders); !written) {
    return Unexpected{EditFailure{file, written.error()}};
  }
  return true;
}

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

bool add_custom_folder(std::vector<std::string>& folders, const std::string& path) {
  for (const std::string& entry : folders) {
    if (same_folder(entry, path)) return false;
  }
  folders.push_back(path);
  return true;
}

void remove_custom_folder(std::vector<std::string>& folders, const std::string& path) {
  std::erase_if(folders, [&](const std::string& entry) { return same_folder(entry, path); });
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
