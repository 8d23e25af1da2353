#include "core/json_writer.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.h"

namespace korvane {
namespace {

// Text is copied a block at a time: each block is stored whole before it is
// looked at, so a block of plain text costs one load, one compare and one
// store, and a byte that needs a look costs a jump straight to it.
#if defined(__SSE2__)
constexpr std::size_t kBlock = 16;

// Bit i is set when byte i of the block at `p` is below 0x20, '"' or '\\'
// (or, unless the text is known to be valid UTF-8, not ASCII).
template <bool kValidUtf8>
unsigned look_mask(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Compared as signed bytes, everything at or above 0x80 is negative: one
  // "less than 0x20" takes both the control characters and non-ASCII text.
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  auto mask =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(quote, backslash))));
  if constexpr (kValidUtf8) mask &= ~static_cast<unsigned>(_mm_movemask_epi8(v));
  return mask;
}

// The index of the first of those bytes; kBlock when there is none.
template <bool kValidUtf8>
std::size_t first_byte_to_look_at(const char* p) {
  const unsigned mask = look_mask<kValidUtf8>(p);
  return mask != 0 ? static_cast<std::size_t>(std::countr_zero(mask)) : kBlock;
}
#else
constexpr std::size_t kBlock = 8;
static_assert(std::endian::native == std::endian::little, "the byte index below is little-endian");

template <bool kValidUtf8>
std::size_t first_byte_to_look_at(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  auto zero_bytes = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
  // Bits above the lowest may be false alarms (borrows); only the lowest is used.
  std::uint64_t mask = ((w - ones * 0x20) & ~w & highs) | zero_bytes(w ^ (ones * '"')) |
                       zero_bytes(w ^ (ones * '\\'));
  if constexpr (!kValidUtf8) mask |= w & highs;
  return mask != 0 ? static_cast<std::size_t>(std::countr_zero(mask)) / 8 : kBlock;
}
#endif

template <bool kValidUtf8>
bool needs_look(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || (!kValidUtf8 && c >= 0x80);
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
  for (int c = 0; c < 0x20; ++c) table[c] = {{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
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

// The most one step of the byte loop below writes: a whole block, then an
// escape from inside it (two, for a character past U+FFFF in ASCII); and one
// step of the block loop: a block in which every byte needs an escape (in
// ASCII, at most fifteen escapes and then a surrogate pair's, which is less).
constexpr std::size_t kStepRoom = kBlock + 2 * sizeof Escape::text;  // a surrogate pair
constexpr std::size_t kBlockRoom = kBlock + kBlock * sizeof Escape::text;

char* put_unicode_escape(char* out, unsigned unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '\\';
  *out++ = 'u';
  for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(unit >> shift) & 0xF];
  return out;
}

// A character past U+007F as one escape, or a surrogate pair past U+FFFF.
char* put_ascii_escape(char* out, char32_t code_point) {
  if (code_point <= 0xFFFF) return put_unicode_escape(out, code_point);
  const char32_t v = code_point - 0x10000;
  out = put_unicode_escape(out, 0xD800 + (v >> 10));
  return put_unicode_escape(out, 0xDC00 + (v & 0x3FF));
}

// Writes `bytes` as a JSON string. Text known to be valid UTF-8 is copied
// with stops at escapes only; other text is decoded in the same pass, and so
// is text that must come out in ASCII.
template <bool kValidUtf8, bool kAscii = false>
void append_quoted(AnswerSink& out, std::string_view bytes) {
  static_assert(!(kAscii && kValidUtf8), "the ASCII form stops at every byte past 0x7F");
  const char* in = bytes.data();
  const char* const end = in + bytes.size();

  // The sink is given the room the text will likely need, written through a
  // cursor, and told where the text ends. Text full of escapes takes more
  // room as it goes.
  char* cursor = out.make_room(json_string_room(bytes.size()));
  char* room_end = out.room_end();
  auto room = [&] { return static_cast<std::size_t>(room_end - cursor); };
  auto grow = [&](std::size_t step) {
    out.set_end(cursor);
    cursor = out.make_room(json_string_room(static_cast<std::size_t>(end - in)) + step);
    room_end = out.room_end();
  };

  *cursor++ = '"';
#if defined(__SSE2__)
  if constexpr (kValidUtf8 || kAscii) {
    // Whole blocks while a second one follows: each is stored, then every
    // escape in it is written and the rest of the block stored again after
    // it. Reading past the block's end stays inside the text. In ASCII, a
    // character past U+007F ends the block: its escape is written and the
    // next block starts after its last byte.
    while (static_cast<std::size_t>(end - in) >= 2 * kBlock) {
      if (room() < kBlockRoom) grow(kBlockRoom);
      unsigned mask = look_mask<kValidUtf8>(in);
      std::memcpy(cursor, in, kBlock);
      std::size_t done = 0;
      for (; mask != 0; mask &= mask - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(mask));
        cursor += at - done;
        const auto c = static_cast<unsigned char>(in[at]);
        if (kAscii && c >= 0x80) {
          char32_t code_point = 0xFFFD;
          const int length =
              decode_utf8({in + at, static_cast<std::size_t>(end - in) - at}, &code_point);
          cursor = put_ascii_escape(cursor, length > 0 ? code_point : char32_t{0xFFFD});
          done = at + static_cast<std::size_t>(length > 0 ? length : -length);
          break;
        }
        const Escape& escape = kEscapes[c];
        std::memcpy(cursor, escape.text, sizeof escape.text);
        cursor += escape.size;
        done = at + 1;
        std::memcpy(cursor, in + done, kBlock);
      }
      if (mask == 0) cursor += kBlock - done;
      in += mask == 0 ? kBlock : done;
    }
  }
#endif
  while (in < end) {
    if (room() < kStepRoom) grow(kStepRoom);
    if (static_cast<std::size_t>(end - in) >= kBlock) {
      std::memcpy(cursor, in, kBlock);
      const std::size_t plain = first_byte_to_look_at<kValidUtf8>(in);
      in += plain;
      cursor += plain;
      if (plain == kBlock) continue;
    } else if (!needs_look<kValidUtf8>(static_cast<unsigned char>(*in))) {
      *cursor++ = *in++;
      continue;
    }

    const auto c = static_cast<unsigned char>(*in);
    if (kValidUtf8 || c < 0x80) {
      const Escape& escape = kEscapes[c];
      std::memcpy(cursor, escape.text, sizeof escape.text);
      cursor += escape.size;
      ++in;
      continue;
    }
    if constexpr (kAscii) {
      char32_t code_point = 0xFFFD;
      const int length = decode_utf8({in, static_cast<std::size_t>(end - in)}, &code_point);
      cursor = put_ascii_escape(cursor, length > 0 ? code_point : char32_t{0xFFFD});
      in += length > 0 ? length : -length;
      continue;
    }
    const int length = utf8_sequence_length({in, static_cast<std::size_t>(end - in)});
    if (length > 0) {
      std::memcpy(cursor, in, static_cast<std::size_t>(length));
      cursor += length;
      in += length;
    } else {
      // One U+FFFD for the maximal ill-formed subpart.
      std::memcpy(cursor, "\xEF\xBF\xBD", 3);
      cursor += 3;
      in += -length;
    }
  }
  if (room() < kStepRoom) grow(kStepRoom);
  *cursor++ = '"';
  out.set_end(cursor);
}

}  // namespace

std::size_t json_string_room(std::size_t size) { return size + size / 8 + kStepRoom + 2; }

void append_json_string(AnswerSink& out, std::string_view bytes) {
  if (out.ascii_only()) return append_quoted<false, true>(out, bytes);
  // Checking the whole text first is cheaper than checking each character as
  // it is copied: nearly all text is valid, and then only escapes stop the copy.
  if (is_valid_utf8(bytes)) {
    append_quoted<true>(out, bytes);
  } else {
    append_quoted<false>(out, bytes);
  }
}

void append_json_string_or_null(AnswerSink& out, std::optional<std::string_view> text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

void append_ascii_json(AnswerSink& out, std::string_view json) {
  // Outside its strings a JSON text is ASCII already: only the characters
  // past U+007F change, and long runs of ASCII are copied eight bytes at a time.
  char* cursor = out.make_room(json.size());
  std::size_t i = 0;
  while (i < json.size()) {
    std::uint64_t word;
    if (i + sizeof word <= json.size()) {
      std::memcpy(&word, json.data() + i, sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        std::memcpy(cursor, &word, sizeof word);
        cursor += sizeof word;
        i += sizeof word;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(json[i]);
    if (c < 0x80) {
      *cursor++ = static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t code_point = 0xFFFD;
    const int length = decode_utf8(json.substr(i), &code_point);
    i += length > 0 ? length : -length;
    // At most twelve bytes for at least one read: room for the rest of the
    // text as it is and this escape.
    out.set_end(cursor);
    cursor = out.make_room(json.size() - i + 12);
    cursor = put_ascii_escape(cursor, length > 0 ? code_point : char32_t{0xFFFD});
  }
  out.set_end(cursor);
}

std::string json_error(std::string_view text) {
  StringSink out;
  out.reserve(json_string_room(text.size()));
  append_json_string(out, text);
  return out.take();
}

}  // namespace korvane
