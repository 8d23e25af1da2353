#pragma once
// The records that cross the command bridge, and their encoders. Every member
// is always written, in the order declared here; an empty optional is null.

#include <optional>
#include <string>
#include <vector>

namespace korvane {

struct FolderEntry {
  std::string label;
  std::string path;  ///< display text
  bool custom = false;
  bool exists = false;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

struct PackageEntry {
  std::string folder;                   ///< the sub-folder's own name, display text
  std::optional<std::string> manifest;  ///< null when manifest.json cannot be read
  friend bool operator==(const PackageEntry&, const PackageEntry&) = default;
};

struct FolderScanResult {
  std::string label;
  std::vector<PackageEntry> packages;
  std::optional<std::string> error;  ///< the listing's system error text
  friend bool operator==(const FolderScanResult&, const FolderScanResult&) = default;
};

struct SimulatorEntry {
  std::string label;
  std::string path;
  std::string kind;  ///< "UserCfg.opt" or "Community"
  bool found = false;
  std::optional<std::string> community;
  friend bool operator==(const SimulatorEntry&, const SimulatorEntry&) = default;
};

/// The argument object of `remove_folder`.
struct RemoveFolderArgs {
  std::string path;
};

std::string encode(const std::vector<FolderEntry>& entries);
std::string encode(const std::vector<FolderScanResult>& results);
std::string encode(const std::vector<SimulatorEntry>& entries);

/// Appends one record; the list encoders above are built on these.
void append_record(std::string& out, const FolderEntry& entry);
void append_record(std::string& out, const PackageEntry& entry);
void append_record(std::string& out, const FolderScanResult& result);
void append_record(std::string& out, const SimulatorEntry& entry);

}  // namespace korvane
