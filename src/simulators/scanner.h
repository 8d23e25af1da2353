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
/// folders are read: the folders are listed, then a small pool of threads
/// reads the manifests and encodes each package into a piece of its own, and
/// the pieces join the answer in the sorted order, each dropped once copied.
/// The readers stay a few small pieces ahead, so the answer is the only large
/// thing held in memory.
std::string scan_all_folders_json(const std::vector<FolderEntry>& folders);

/// How many threads read manifests at once: sized for what a disk serves in
/// parallel, not for the processor's cores.
inline constexpr std::size_t kManifestReaders = 16;

/// More readers than this are not started, whatever is asked.
inline constexpr std::size_t kMostManifestReaders = 64;

/// The same with `readers` threads reading the manifests (0: the calling
/// thread reads them one after another). The answer's bytes do not depend on it.
std::string scan_all_folders_json(const std::vector<FolderEntry>& folders, std::size_t readers);

}  // namespace korvane
