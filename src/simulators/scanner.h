#pragma once
// Listing the packages of a folder with the text of their manifest.json.

#include <cstddef>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/wire_records.h"

namespace korvane {

inline constexpr std::size_t MANIFEST_READ_LIMIT = 1048576;

/// The direct sub-folders of `path` (links followed), sorted by their
/// lower-case names, each with its manifest text; or the listing's error.
Result<std::vector<PackageEntry>> scan_folder(const std::string& path);

/// One result per entry, in order; a folder's listing error stays inside its
/// own result.
std::vector<FolderScanResult> scan_all_folders(const std::vector<FolderEntry>& folders);

/// The same text as encode(scan_all_folders(folders)), written while the
/// folders are read: each manifest is encoded and dropped before the next one
/// is read, so the answer is the only large thing held in memory.
std::string scan_all_folders_json(const std::vector<FolderEntry>& folders);

}  // namespace korvane
