#include "core/wire_records.h"

namespace korvane {
namespace {

template <class Record>
void append_array(AnswerSink& out, const std::vector<Record>& records) {
  out += '[';
  out.enter("[", "]");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out += ',';
    append_record(out, records[i]);
  }
  out.leave();
  out += ']';
}

template <class Record>
std::string encode_array(const std::vector<Record>& records) {
  StringSink out;
  encode(out, records);
  return out.take();
}

}  // namespace

void append_record(AnswerSink& out, const FolderEntry& entry) {
  out += "{\"label\":";
  append_json_string(out, entry.label);
  out += ",\"path\":";
  append_json_string(out, entry.path);
  out += ",\"custom\":";
  append_json_bool(out, entry.custom);
  out += ",\"exists\":";
  append_json_bool(out, entry.exists);
  out += '}';
}

void append_record(AnswerSink& out, const PackageView& package) {
  out += "{\"folder\":";
  append_json_string(out, package.folder);
  out += ",\"manifest\":";
  append_json_string_or_null(out, package.manifest);
  out += '}';
}

void EncodedPackage::assign(const PackageView& package, bool ascii) {
  json_.clear();
  json_.set_ascii_only(ascii);
  json_.reserve(json_string_room(package.folder.size()) +
                json_string_room(package.manifest ? package.manifest->size() : 0) + 32);
  append_record(json_, package);
}

void append_record(AnswerSink& out, const EncodedPackage& package) {
  // A piece encoded in UTF-8 for an answer in ASCII is written anew; one
  // encoded in the answer's own form is copied as it is.
  if (out.ascii_only() && !package.json_.ascii_only())
    return append_ascii_json(out, package.json_.view());
  out += package.json_.view();
}

void append_record(AnswerSink& out, const PackageRecord& package) {
  if (const auto* encoded = std::get_if<const EncodedPackage*>(&package)) {
    append_record(out, **encoded);
  } else {
    append_record(out, std::get<PackageView>(package));
  }
}

void append_record(AnswerSink& out, const PackageEntry& entry) {
  append_record(out, PackageView{entry.folder, entry.manifest});
}

void append_record(AnswerSink& out, const FolderScanResult& result) {
  auto next = result.packages.begin();
  append_scan_result(
      out, result.label,
      [&]() -> std::optional<PackageView> {
        if (next == result.packages.end()) return std::nullopt;
        const PackageEntry& package = *next++;
        return PackageView{package.folder, package.manifest};
      },
      result.error);
}

void append_record(AnswerSink& out, const SimulatorEntry& entry) {
  out += "{\"label\":";
  append_json_string(out, entry.label);
  out += ",\"path\":";
  append_json_string(out, entry.path);
  out += ",\"kind\":";
  append_json_string(out, entry.kind);
  out += ",\"found\":";
  append_json_bool(out, entry.found);
  out += ",\"community\":";
  append_json_string_or_null(out, entry.community);
  out += '}';
}

void encode(AnswerSink& out, const std::vector<FolderEntry>& entries) {
  append_array(out, entries);
}

void encode(AnswerSink& out, const std::vector<FolderScanResult>& results) {
  // Size the buffer once: a scan answer is mostly manifest text.
  std::size_t size = 2;
  for (const auto& result : results) {
    size += result.label.size() + 40;
    for (const auto& package : result.packages)
      size += package.folder.size() + (package.manifest ? package.manifest->size() : 4) + 32;
  }
  out.reserve(out.written() + size + size / 16);
  append_array(out, results);
}

void encode(AnswerSink& out, const std::vector<SimulatorEntry>& entries) {
  append_array(out, entries);
}

std::string encode(const std::vector<FolderEntry>& entries) { return encode_array(entries); }
std::string encode(const std::vector<FolderScanResult>& results) { return encode_array(results); }
std::string encode(const std::vector<SimulatorEntry>& entries) { return encode_array(entries); }

}  // namespace korvane
