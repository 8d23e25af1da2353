#include "core/text.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvane {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

int decode_utf8(std::string_view s, char32_t* decoded) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *decoded = b0;
    return 1;
  }
  int need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 == 0xE0) {
    need = 2;
    lo = 0xA0;
    cp = b0 & 0x0F;
  } else if (b0 == 0xED) {
    need = 2;
    hi = 0x9F;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xE1 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 == 0xF0) {
    need = 3;
    lo = 0x90;
    cp = b0 & 0x07;
  } else if (b0 == 0xF4) {
    need = 3;
    hi = 0x8F;
    cp = b0 & 0x07;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    need = 3;
    cp = b0 & 0x07;
  } else
    return -1;
  for (int i = 1; i <= need; ++i) {
    if (static_cast<std::size_t>(i) >= s.size()) return -i;
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return -i;
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  *decoded = cp;
  return need + 1;
}

namespace {

bool is_ascii_word(std::uint64_t w) { return (w & 0x8080808080808080ULL) == 0; }

std::uint64_t load64(const char* p) {
  std::uint64_t w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

int utf8_sequence_length(std::string_view bytes) {
  char32_t ignored;
  return decode_utf8(bytes, &ignored);
}

namespace {

#if defined(__SSE2__)
// Checks sixteen bytes at a time from `*i` while the text holds only ASCII
// and two-byte sequences (accented Latin letters): every lead byte must be
// followed by exactly the continuation bytes there are, which bit arithmetic
// on the two masks checks without a branch per character. Stops before the
// first block holding anything else, or the last few bytes, at the start of a
// sequence; false when what it passed over is not valid.
bool skip_two_byte_text(std::string_view bytes, std::size_t* i) {
  unsigned lead_pending = 0;  // the byte before `*i` is a two-byte lead
  unsigned misplaced = 0;
  for (; *i + 16 <= bytes.size(); *i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + *i));
    // As signed bytes: 0x80..0xBF are below -64, 0xC2..0xDF lie in (-63, -32).
    const auto non_ascii = static_cast<unsigned>(_mm_movemask_epi8(v));
    const auto continuation =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
    if ((non_ascii & ~(continuation | lead)) != 0) break;
    misplaced |= (((lead << 1) | lead_pending) & 0xFFFF) ^ continuation;
    lead_pending = lead >> 15;
  }
  *i -= lead_pending;  // an unfinished sequence is left to the caller
  return misplaced == 0;
}
#endif

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t checked_to = bytes.size();
#if defined(__SSE2__)
    if (!skip_two_byte_text(bytes, &i)) return false;
    // The block that stopped the fast check goes by the full rules; the fast
    // check then takes over again.
    checked_to = i + 16 < bytes.size() ? i + 16 : bytes.size();
#endif
    while (i < checked_to) {
      if (i + 8 <= bytes.size() && is_ascii_word(load64(bytes.data() + i))) {
        i += 8;
        continue;
      }
      char32_t cp;
      const int n = decode_utf8(bytes.substr(i), &cp);
      if (n < 0) return false;
      i += n;
    }
  }
  return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t i = 0, clean_from = 0;
  while (i < bytes.size()) {
    if (i + 8 <= bytes.size() && is_ascii_word(load64(bytes.data() + i))) {
      i += 8;
      continue;
    }
    char32_t cp;
    const int n = decode_utf8(bytes.substr(i), &cp);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(bytes.data() + clean_from, i - clean_from);
    out.append(kReplacement);
    i += -n;
    clean_from = i;
  }
  out.append(bytes.data() + clean_from, bytes.size() - clean_from);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  while (!text.empty()) {
    char32_t cp;
    const int n = decode_utf8(text, &cp);
    if (n < 0 || !is_unicode_white_space(cp)) break;
    text.remove_prefix(n);
  }
  return trim_trailing_unicode_white_space(text);
}

std::string_view trim_trailing_unicode_white_space(std::string_view text) {
  // Step back to the start of the last character.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    char32_t cp;
    const int n = decode_utf8(text.substr(start), &cp);
    if (n < 0 || static_cast<std::size_t>(n) != text.size() - start || !is_unicode_white_space(cp))
      break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace korvane
