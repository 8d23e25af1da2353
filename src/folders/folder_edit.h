#pragma once
// The bodies of add_folder and remove_folder.

#include <string>
#include <vector>

#include "core/result.h"
#include "core/wire_records.h"
#include "folders/app_handle.h"

namespace korvane {

/// Appends `path` unless an entry is already the same folder.
bool add_custom_folder(std::vector<std::string>& folders, const std::string& path);

/// Drops every entry that is the same folder as `path`.
void remove_custom_folder(std::vector<std::string>& folders, const std::string& path);

/// Shows the folder picker (blocking) and keeps the chosen folder.
Result<std::vector<FolderEntry>, std::string> add_folder(const AppHandle& app);

Result<std::vector<FolderEntry>, std::string> remove_folder(const AppHandle& app,
                                                            const std::string& path);

}  // namespace korvane
