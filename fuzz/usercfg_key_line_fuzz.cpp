// The InstalledPackagesPath reader against a second, line-by-line reading of
// the same rule. UserCfg.opt is only read when it is valid UTF-8, so invalid
// input is decoded lossily first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_check.h"
#include "simulators/detection.h"

namespace {

constexpr std::string_view kKey = "InstalledPackagesPath";

bool is_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The first key line decides; a key line with an empty quoted value is passed
// over; a longer key (InstalledPackagesPathNextBoot) is another setting.
std::optional<std::string> reference_value(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = korvane::trim_unicode_white_space(line);
    if (line.substr(0, kKey.size()) != kKey) continue;
    std::string_view rest = line.substr(kKey.size());
    if (!rest.empty() && is_word_char(rest[0])) continue;
    rest = korvane::trim_unicode_white_space(rest);
    if (rest.empty() || rest[0] != '"') return std::nullopt;
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (close == 1) continue;
    return std::string(rest.substr(1, close - 1));
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text =
      korvane::is_valid_utf8(raw) ? std::string(raw) : korvane::utf8_lossy(raw);

  const auto value = korvane::read_installed_packages_path(text);
  FUZZ_CHECK(value == reference_value(text));
  if (value) {
    FUZZ_CHECK(!value->empty());
    FUZZ_CHECK(value->find_first_of("\"\n") == std::string::npos);
    FUZZ_CHECK(text.find('"' + *value + '"') != std::string::npos);
    FUZZ_CHECK(korvane::is_valid_utf8(*value));
  }

  // The Community folder always ends in Community, whichever way it was found.
  for (const auto style : {korvane::PathStyle::windows, korvane::PathStyle::posix}) {
    const std::string community = korvane::community_folder_for_config(
        R"(C:\Users\u\AppData\Roaming\x\UserCfg.opt)", text, style);
    FUZZ_CHECK(std::string_view(community).ends_with("Community"));
    if (value) FUZZ_CHECK(community.starts_with(*value));
  }
  return 0;
}
