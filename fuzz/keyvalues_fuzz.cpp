// The KeyValues reader: whatever it accepts, written back out with every
// text quoted and escaped, must read back as the same tree; whatever it
// refuses, it refuses at a line of the text. The library list of Steam's
// libraryfolders.vdf is taken from the same texts.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "simulators/keyvalues.h"

namespace {

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void write_block(std::string& out, const korvane::KeyValues& block) {
  for (const auto& pair : block.children) {
    append_quoted(out, pair.key);
    if (pair.is_block) {
      out += " {\n";
      write_block(out, pair);
      out += "}\n";
    } else {
      out += '\t';
      append_quoted(out, pair.value);
      out += '\n';
    }
  }
}

bool same_tree(const korvane::KeyValues& a, const korvane::KeyValues& b) {
  if (a.key != b.key || a.value != b.value || a.is_block != b.is_block ||
      a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    if (!same_tree(a.children[i], b.children[i])) return false;
  }
  return true;
}

bool holds_value(const korvane::KeyValues& block, const std::string& value) {
  return std::any_of(block.children.begin(), block.children.end(), [&](const auto& pair) {
    return pair.is_block ? holds_value(pair, value) : pair.value == value;
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = korvane::parse_keyvalues(text);
  const auto libraries = korvane::steam_library_paths(text);
  if (!parsed) {
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    FUZZ_CHECK(parsed.error().line >= 1 && parsed.error().line <= lines + 1);
    FUZZ_CHECK(!parsed.error().message.empty());
    FUZZ_CHECK(libraries.empty());
    return 0;
  }
  FUZZ_CHECK(parsed->is_block && parsed->key.empty());

  std::string written;
  write_block(written, *parsed);
  const auto again = korvane::parse_keyvalues(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same_tree(*parsed, *again));

  for (const auto& path : libraries) {
    FUZZ_CHECK(!path.empty());
    FUZZ_CHECK(holds_value(*parsed, path));
  }
  return 0;
}
