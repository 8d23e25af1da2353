#pragma once
// The records that cross the command bridge, and their encoders. Every member
// is always written, in the order declared here; an empty optional is null.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json_writer.h"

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
/// The same, into `out`.
void encode(AnswerSink& out, const std::vector<FolderEntry>& entries);
void encode(AnswerSink& out, const std::vector<FolderScanResult>& results);
void encode(AnswerSink& out, const std::vector<SimulatorEntry>& entries);

/// A package as its encoder reads it: from a PackageEntry, or from a scan
/// that encodes each manifest straight from its read buffer.
struct PackageView {
  std::string_view folder;
  std::optional<std::string_view> manifest;
};

/// One package record encoded into a text of its own, by the same encoder as
/// in place, so that it can be written on another thread and joined to the
/// answer later.
class EncodedPackage {
 public:
  EncodedPackage() = default;
  explicit EncodedPackage(const PackageView& package) { assign(package); }
  /// Encodes `package` in place of the record held, in the room it had; in
  /// ASCII when `ascii`, as an answer that must be ASCII takes it.
  void assign(const PackageView& package, bool ascii = false);
  std::size_t size() const { return json_.size(); }
  std::size_t capacity() const { return json_.capacity(); }
  /// Gives the room back (assigning an empty record would keep it).
  void release() { json_.release(); }

 private:
  friend void append_record(AnswerSink& out, const EncodedPackage& package);
  StringSink json_;
};

/// A package as a scan hands it to append_scan_result: a view to encode in
/// place, or a record encoded beforehand that the scan holds meanwhile.
using PackageRecord = std::variant<PackageView, const EncodedPackage*>;

/// Appends one record; the list encoders above are built on these.
void append_record(AnswerSink& out, const FolderEntry& entry);
void append_record(AnswerSink& out, const PackageView& package);
void append_record(AnswerSink& out, const EncodedPackage& package);
void append_record(AnswerSink& out, const PackageRecord& package);
void append_record(AnswerSink& out, const PackageEntry& entry);
void append_record(AnswerSink& out, const FolderScanResult& result);
void append_record(AnswerSink& out, const SimulatorEntry& entry);

/// Appends one FolderScanResult whose packages are handed over one at a time:
/// `next_package()` gives a std::optional of a PackageView or PackageRecord,
/// empty after the last, and each need only last until the next call. A scan
/// thus writes its answer while it reads, holding a few manifests at a time;
/// the record form above goes through here too, so the members are written in
/// one place.
template <class NextPackage>
void append_scan_result(AnswerSink& out, std::string_view label, NextPackage&& next_package,
                        std::optional<std::string_view> error) {
  out += "{\"label\":";
  append_json_string(out, label);
  out += ",\"packages\":[";
  // A long list may be cut between two packages (AnswerSink::cut_here()).
  out.enter("{\"packages\":[", "]}");
  bool first = true;
  while (const auto package = next_package()) {
    if (!first && !out.cut_here()) out += ',';
    first = false;
    append_record(out, *package);
  }
  out.leave();
  out += "],\"error\":";
  append_json_string_or_null(out, error);
  out += '}';
}

}  // namespace korvane
