/*
 * Loads, parses and rewrites the list of custom folders. Reads go through load_custom_folders,
 * which runs read_folders_file in a bounded step and pairs the entries with a state, so that an
 * empty list can be told from a failed read. An edit applies its change twice: to an unlocked
 * read, to see whether there is work at all, and to a fresh read under the lock, whose result is
 * written.
 */
#include "folders/folder_store.h"

#include "core/path_rules.h"
#include "core/text.h"
#include "platform/bounded_steps.h"
#include "platform/fs.h"

namespace korvane {
namespace {

// Where the unreadable content of folders.txt is kept before it is replaced:
// folders.txt.bak, or folders.txt.bak-2, -3, ... so no older copy is lost.
std::string fresh_backup_path(const std::string& file) {
  std::string candidate = file + ".bak";
  // With .bak and .bak-2 taken, the loop ends at .bak-3. The edit calls this while holding the
  // lock, so two edits cannot settle on the same free name.
  for (int n = 2; platform::final_path(candidate).has_value(); ++n) {
    candidate = file + ".bak-" + std::to_string(n);
  }
  return candidate;
}

}  // namespace

Result<std::string, std::string> folders_file_path(const AppHandle& app) {
  std::optional<std::string> folder;
  // A handle without a lookup ends in the same error as a lookup that finds nothing.
  if (app.config_folder) folder = app.config_folder();
  if (!folder) return Unexpected{std::string("unknown path")};
  return join_path(*folder, "folders.txt");
}

std::vector<std::string> parse_custom_folders(std::string_view text) {
  std::vector<std::string> folders;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A line feed at the very end leaves an empty rest and ends the loop, so "/a\n" gives one
    // entry. The CR of a CRLF pair stays in the line and goes with the trimming.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string_view entry = trim_unicode_white_space(line);
    if (!entry.empty()) folders.emplace_back(entry);
  }
  return folders;
}

// Asks the parser itself, so the answer follows the parsing rules if they change. An empty path
// yields no entries, and the size test then keeps front() from being reached.
bool can_hold_custom_folder(std::string_view path) {
  const auto read_back = parse_custom_folders(path);
  return read_back.size() == 1 && read_back.front() == path;
}

namespace {

CustomFolderFile read_folders_file(const std::string& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) {
    // Whether the failure means "no file yet" or "a file we cannot read":
    // the path resolves only when something is there.
    const bool present = platform::final_path(file).has_value();
    return {{}, present ? FolderFileState::unreadable : FolderFileState::missing};
  }
  // Must come before parsing, which requires valid UTF-8.
  if (!is_valid_utf8(*bytes)) return {{}, FolderFileState::unreadable};
  return {parse_custom_folders(*bytes), FolderFileState::readable};
}

}  // namespace

CustomFolderFile load_custom_folders(const std::string& file) {
  // The closure holds its own copy of the path and so does not depend on the caller's string.
  auto read =
      platform::run_bounded<CustomFolderFile>(file, [file] { return read_folders_file(file); });
  if (!read) return {{}, FolderFileState::unanswered};
  return std::move(*read);
}

std::vector<std::string> read_custom_folders(const std::string& file) {
  return load_custom_folders(file).folders;
}

Result<void> write_custom_folders(const std::string& file,
                                  const std::vector<std::string>& folders) {
  if (auto made = platform::create_directories(std::string(parent_folder(file))); !made)
    return made;
  std::string text;
  // Line feeds go between entries only, and an empty list writes an empty file. Entries are not
  // checked here: one containing a line feed would read back as two.
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) text += '\n';
    text += folders[i];
  }
  return platform::write_file_atomically(file, text);
}

Result<bool, StoreFailure> edit_custom_folders(const std::string& file,
                                               const FolderListChange& change) {
  CustomFolderFile first = load_custom_folders(file);
  if (first.state == FolderFileState::unanswered) {
    return Unexpected{StoreFailure{file, platform::timed_out_error()}};
  }
  // This result is thrown away; it only decides whether to go on. The callback must therefore give
  // a sound answer when called again on a different list.
  if (!change(first.folders)) return false;

  // The lock file lies in this folder, so the folder has to exist before the lock can be taken.
  if (auto made = platform::create_directories(std::string(parent_folder(file))); !made) {
    return Unexpected{StoreFailure{file, made.error()}};
  }
  const std::string lock_path = file + ".lock";
  auto lock = platform::FileLock::acquire(lock_path);
  if (!lock) return Unexpected{StoreFailure{lock_path, lock.error()}};
  // Under the lock every temporary file beside folders.txt is a dead writer's.
  platform::remove_abandoned_temporary_files(file);

  // Read again: another writer may have finished while we waited.
  CustomFolderFile current = load_custom_folders(file);
  if (current.state == FolderFileState::unanswered) {
    return Unexpected{StoreFailure{file, platform::timed_out_error()}};
  }
  if (!change(current.folders)) return false;
  // An unreadable file loads as an empty list, so the rewrite would hold just what the change
  // added. The copy has to succeed first, otherwise the edit stops with the old content still in
  // place.
  if (current.state == FolderFileState::unreadable) {
    const std::string backup = fresh_backup_path(file);
    if (auto copied = platform::copy_file(file, backup); !copied) {
      return Unexpected{StoreFailure{backup, copied.error()}};
    }
  }
  if (auto written = write_custom_folders(file, current.folders); !written) {
    return Unexpected{StoreFailure{file, written.error()}};
  }
  return true;
}

}  // namespace korvane
