#pragma once
// folders.txt: the user's custom folders, one path a line, UTF-8. The store
// owns the file's whole transaction: lock, read, backup, write, clean-up.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "folders/app_handle.h"

namespace korvane {

/// The full path of folders.txt, or "unknown path". Touches no file.
Result<std::string, std::string> folders_file_path(const AppHandle& app);

/// The custom folder list; an unreadable or non-UTF-8 file, or one that does
/// not answer within the step deadline, reads as empty.
std::vector<std::string> read_custom_folders(const std::string& file);

/// Rewrites folders.txt atomically, creating its folder when missing.
Result<void> write_custom_folders(const std::string& file, const std::vector<std::string>& folders);

/// A change to the custom folder list; true when it changed the list.
using FolderListChange = std::function<bool(std::vector<std::string>&)>;

/// The file that could not be made or written, and why.
struct StoreFailure {
  std::string path;
  SystemError error;
};

/// Reads, changes and rewrites folders.txt under a lock on folders.txt.lock,
/// so that an addition and a removal, in this process or another, cannot
/// undo each other. A change that does nothing to the list as first read
/// takes no lock and writes nothing. An unreadable file is first copied to a
/// fresh backup name, so that its content is never lost. A file that does
/// not answer within the step deadline fails the edit with the time-out, and
/// nothing is written: a list that was not read is never rewritten. Returns
/// whether the file was rewritten.
Result<bool, StoreFailure> edit_custom_folders(const std::string& file,
                                               const FolderListChange& change);

/// What a read of folders.txt found. A writer needs to know "unreadable" apart
/// from "missing": rewriting an unreadable file would lose the user's list.
/// "Unanswered": the read did not end within the step deadline.
enum class FolderFileState { missing, readable, unreadable, unanswered };

struct CustomFolderFile {
  std::vector<std::string> folders;  ///< empty unless `state` is readable
  FolderFileState state = FolderFileState::missing;
};

/// Reads folders.txt in a bounded step.
CustomFolderFile load_custom_folders(const std::string& file);

/// The entries of a folders.txt text: split at LF, trimmed of Unicode
/// White_Space, empty pieces skipped. `text` must be valid UTF-8.
std::vector<std::string> parse_custom_folders(std::string_view text);

/// True when `path` (valid UTF-8) reads back from folders.txt as itself: it
/// holds no line feed and has no white space at either end.
bool can_hold_custom_folder(std::string_view path);

}  // namespace korvane
