// The hand-written encoder against a JSON library: every record list parses
// back to the same strings, members in their fixed order, and the text is
// exactly what the library writes for that value (compact, RFC 8259 escapes
// only, UTF-8 unescaped). Record strings are decoded lossily first, since
// they are valid UTF-8 by construction; raw bytes are decoded by the encoder.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/answer_sink.h"
#include "core/json_writer.h"
#include "core/text.h"
#include "core/wire_records.h"
#include "fuzz_check.h"

namespace {

using Json = nlohmann::ordered_json;

std::string text(FuzzedDataProvider& input) {
  return korvane::utf8_lossy(input.ConsumeRandomLengthString(64));
}

std::optional<std::string> optional_text(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) return std::nullopt;
  return text(input);
}

Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Parses the encoder's text and requires that the library writes it back
// byte for byte.
Json parse_exact(const std::string& encoded) {
  Json value = Json::parse(encoded, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(!value.is_discarded());
  FUZZ_CHECK(value.dump() == encoded);
  return value;
}

std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  // Raw bytes, as a manifest is read: ill-formed UTF-8 is decoded by the
  // encoder itself, long enough to cross its blocks, after earlier text.
  const std::string raw = input.ConsumeRandomLengthString(600);
  korvane::StringSink appended;
  appended += '[';
  korvane::append_json_string(appended, raw);
  FUZZ_CHECK(appended.view() == "[" + Json(korvane::utf8_lossy(raw)).dump());
  // The ASCII form escapes everything past U+007F and reads as the same text.
  korvane::StringSink ascii;
  ascii.set_ascii_only(true);
  korvane::append_json_string(ascii, raw);
  for (const char c : ascii.view()) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);
  const Json from_ascii = Json::parse(ascii.view(), nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(from_ascii == Json(korvane::utf8_lossy(raw)));

  const std::string error_text = text(input);
  FUZZ_CHECK(parse_exact(korvane::json_error(error_text)) == Json(error_text));

  std::vector<korvane::FolderEntry> folders(input.ConsumeIntegralInRange(0, 3));
  for (auto& f : folders) f = {text(input), text(input), input.ConsumeBool(), input.ConsumeBool()};
  std::vector<korvane::FolderScanResult> scans(input.ConsumeIntegralInRange(0, 3));
  for (auto& s : scans) {
    s.label = text(input);
    s.packages.resize(input.ConsumeIntegralInRange(0, 3));
    for (auto& p : s.packages) p = {text(input), optional_text(input)};
    s.error = optional_text(input);
  }
  std::vector<korvane::SimulatorEntry> simulators(input.ConsumeIntegralInRange(0, 2));
  for (auto& e : simulators) {
    e = {text(input), text(input), text(input), input.ConsumeBool(), optional_text(input)};
  }

  const Json folder_json = parse_exact(korvane::encode(folders));
  FUZZ_CHECK(folder_json.is_array() && folder_json.size() == folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const Json& j = folder_json[i];
    FUZZ_CHECK(keys(j) == (std::vector<std::string>{"label", "path", "custom", "exists"}));
    FUZZ_CHECK(j["label"] == folders[i].label && j["path"] == folders[i].path);
    FUZZ_CHECK(j["custom"] == folders[i].custom && j["exists"] == folders[i].exists);
  }

  const Json scan_json = parse_exact(korvane::encode(scans));
  FUZZ_CHECK(scan_json.is_array() && scan_json.size() == scans.size());
  for (std::size_t i = 0; i < scans.size(); ++i) {
    const Json& j = scan_json[i];
    FUZZ_CHECK(keys(j) == (std::vector<std::string>{"label", "packages", "error"}));
    FUZZ_CHECK(j["label"] == scans[i].label && j["error"] == optional_json(scans[i].error));
    FUZZ_CHECK(j["packages"].size() == scans[i].packages.size());
    for (std::size_t k = 0; k < scans[i].packages.size(); ++k) {
      const Json& p = j["packages"][k];
      FUZZ_CHECK(keys(p) == (std::vector<std::string>{"folder", "manifest"}));
      FUZZ_CHECK(p["folder"] == scans[i].packages[k].folder);
      FUZZ_CHECK(p["manifest"] == optional_json(scans[i].packages[k].manifest));
    }
  }

  const Json simulator_json = parse_exact(korvane::encode(simulators));
  FUZZ_CHECK(simulator_json.is_array() && simulator_json.size() == simulators.size());
  for (std::size_t i = 0; i < simulators.size(); ++i) {
    const Json& j = simulator_json[i];
    FUZZ_CHECK(keys(j) ==
               (std::vector<std::string>{"label", "path", "kind", "found", "community"}));
    FUZZ_CHECK(j["label"] == simulators[i].label && j["path"] == simulators[i].path);
    FUZZ_CHECK(j["kind"] == simulators[i].kind && j["found"] == simulators[i].found);
    FUZZ_CHECK(j["community"] == optional_json(simulators[i].community));
  }
  return 0;
}
