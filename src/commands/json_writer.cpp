#include "commands/json_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/text.h"

namespace korvane {
namespace {

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// A mask whose lowest set bit marks the first of the eight bytes that is
// below 0x20, '"', '\\' or not ASCII; zero when none is. Bits above the
// lowest may be false alarms (borrows), which the caller re-checks.
std::uint64_t attention_mask(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  const std::uint64_t control = (w - ones * 0x20) & ~w & highs;
  return (w & highs) | control | zero_bytes(w ^ (ones * '"')) | zero_bytes(w ^ (ones * '\\'));
}

// The escape of each ASCII byte that needs one, and its length (0: none;
// everything at or above 0x20 but '"' and '\\' is copied as it is).
struct Escape {
  char text[6];
  unsigned char size;
};

constexpr std::array<Escape, 0x80> make_escapes() {
  std::array<Escape, 0x80> table{};
  constexpr char hex[] = "0123456789abcdef";
  for (int c = 0; c < 0x20; ++c)
    table[c] = {{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
  table['\b'] = {{'\\', 'b'}, 2};
  table['\t'] = {{'\\', 't'}, 2};
  table['\n'] = {{'\\', 'n'}, 2};
  table['\f'] = {{'\\', 'f'}, 2};
  table['\r'] = {{'\\', 'r'}, 2};
  table['"'] = {{'\\', '"'}, 2};
  table['\\'] = {{'\\', '\\'}, 2};
  return table;
}
constexpr auto kEscapes = make_escapes();

void append_escape(std::string& out, unsigned char c) {
  const Escape& escape = kEscapes[c];
  out.append(escape.text, escape.size);
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  out += '"';
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Jump over plain bytes eight at a time, straight to the first one that
    // needs a look: manifests are long runs of plain text.
    while (i + 8 <= bytes.size()) {
      const std::uint64_t mask = attention_mask(load_word(bytes.data() + i));
      if (mask != 0) {
        i += static_cast<std::size_t>(__builtin_ctzll(mask)) / 8;
        break;
      }
      i += 8;
    }
    if (i >= bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      const int length = utf8_sequence_length(bytes.substr(i));
      if (length > 0) {
        i += static_cast<std::size_t>(length);
        continue;
      }
      out.append(bytes.data() + run_start, i - run_start);
      out += "\xEF\xBF\xBD";
      i += static_cast<std::size_t>(-length);
      run_start = i;
      continue;
    }
    if (kEscapes[c].size != 0) {
      out.append(bytes.data() + run_start, i - run_start);
      append_escape(out, c);
      run_start = i + 1;
    }
    ++i;
  }
  out.append(bytes.data() + run_start, bytes.size() - run_start);
  out += '"';
}

void append_json_string_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

std::string json_error(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace korvane
