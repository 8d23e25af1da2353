// The folders.txt reader: every entry is a trimmed, non-empty piece of one
// line, in file order, and what the writer makes of the list reads back as
// the same list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "folders/folder_store.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // A file that is not valid UTF-8 is never parsed; keep the fuzzer's bytes
  // useful by decoding them instead.
  const std::string text =
      korvane::is_valid_utf8(raw) ? std::string(raw) : korvane::utf8_lossy(raw);

  const auto entries = korvane::parse_custom_folders(text);
  std::size_t from = 0;
  for (const std::string& entry : entries) {
    FUZZ_CHECK(!entry.empty());
    FUZZ_CHECK(entry.find('\n') == std::string::npos);
    FUZZ_CHECK(korvane::trim_unicode_white_space(entry) == entry);
    FUZZ_CHECK(korvane::is_valid_utf8(entry));
    const std::size_t at = text.find(entry, from);
    FUZZ_CHECK(at != std::string::npos);
    from = at + entry.size();
  }

  // The written form: entries joined by single line feeds.
  std::string written;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) written += '\n';
    written += entries[i];
  }
  FUZZ_CHECK(korvane::parse_custom_folders(written) == entries);
  return 0;
}
