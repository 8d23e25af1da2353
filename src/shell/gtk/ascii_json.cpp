#include "shell/gtk/ascii_json.h"

#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace korvane::shell::gtk {
namespace {

// Calls `ascii(run)` for each run of ASCII bytes and `other(code_point)` for
// each character past it.
template <typename Ascii, typename Other>
void walk(std::string_view json, Ascii ascii, Other other) {
  std::size_t start = 0, i = 0;
  while (i < json.size()) {
    // Eight bytes at a time through the long ASCII runs.
    std::uint64_t word;
    if (i + sizeof word <= json.size()) {
      std::memcpy(&word, json.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(json[i]) < 0x80) {
      ++i;
      continue;
    }
    ascii(json.substr(start, i - start));
    char32_t code_point = 0xFFFD;
    const int length = decode_utf8(json.substr(i), &code_point);
    other(length > 0 ? code_point : char32_t{0xFFFD});
    i += length > 0 ? length : -length;
    start = i;
  }
  ascii(json.substr(start));
}

char* put_escape(char* out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(unit >> shift) & 0xF];
  return out;
}

}  // namespace

std::size_t ascii_json_size(std::string_view json) {
  std::size_t size = 0;
  walk(
      json, [&](std::string_view run) { size += run.size(); },
      [&](char32_t code_point) { size += code_point > 0xFFFF ? 12 : 6; });
  return size;
}

void write_ascii_json(std::string_view json, char* out) {
  walk(
      json,
      [&](std::string_view run) {
        run.copy(out, run.size());
        out += run.size();
      },
      [&](char32_t code_point) {
        if (code_point <= 0xFFFF) {
          out = put_escape(out, code_point);
        } else {
          const char32_t v = code_point - 0x10000;
          out = put_escape(out, 0xD800 + (v >> 10));
          out = put_escape(out, 0xDC00 + (v & 0x3FF));
        }
      });
}

}  // namespace korvane::shell::gtk
