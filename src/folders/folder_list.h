#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/path_rules.h"
#include "core/result.h"
#include "core/wire_records.h"
#include "folders/app_handle.h"

namespace korvane {

/// Detected Community folders first, then the custom folders, each once.
Result<std::vector<FolderEntry>, std::string> build_folder_list(const AppHandle& app);

/// The label of a custom folder: its last name, or the whole path when it has
/// none (a drive, a share, a root, a path ending in "..").
std::string custom_folder_label(std::string_view path, PathStyle style = native_path_style);

}  // namespace korvane
