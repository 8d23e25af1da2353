// The label of a custom folder: its last ordinary name, or the whole path.
// The part of the path after the label holds only separators and "." names,
// and a label cut from valid UTF-8 is valid UTF-8.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "folders/folder_list.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto style = input.ConsumeBool() ? korvane::PathStyle::windows : korvane::PathStyle::posix;
  const std::string path = input.ConsumeRemainingBytesAsString();
  const std::string label = korvane::custom_folder_label(path, style);

  if (korvane::is_valid_utf8(path)) FUZZ_CHECK(korvane::is_valid_utf8(label));
  if (label == path) return 0;

  FUZZ_CHECK(!label.empty());
  FUZZ_CHECK(label != "." && label != "..");
  const char* separators = style == korvane::PathStyle::windows ? "\\/" : "/";
  FUZZ_CHECK(label.find(style == korvane::PathStyle::windows ? '\\' : '/') == std::string::npos);

  const std::size_t at = path.rfind(label);
  FUZZ_CHECK(at != std::string::npos);
  // The label starts a name: at the start, after a separator or after a drive.
  FUZZ_CHECK(at == 0 || std::string_view(separators).find(path[at - 1]) != std::string_view::npos ||
             (style == korvane::PathStyle::windows && path[at - 1] == ':'));
  // What follows the label: separators and "." names only.
  std::string_view rest = std::string_view(path).substr(at + label.size());
  while (!rest.empty()) {
    const std::size_t end = rest.find_first_of(separators);
    const std::string_view piece = rest.substr(0, end);
    FUZZ_CHECK(piece.empty() || piece == ".");
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
