#pragma once
// folders.txt: the user's custom folders, one path a line, UTF-8.

#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "core/result.h"

namespace korvane {

/// The full path of folders.txt, or "unknown path". Touches no file.
Result<std::string, std::string> folders_file_path(const AppHandle& app);

/// The custom folder list; an unreadable or non-UTF-8 file reads as empty.
std::vector<std::string> read_custom_folders(const std::string& file);

/// Rewrites folders.txt atomically, creating its folder when missing.
Result<void> write_custom_folders(const std::string& file, const std::vector<std::string>& folders);

}  // namespace korvane
