// The UTF-8 rules against a decoder derived from first principles: a byte
// string is a prefix of a well-formed sequence when some run of continuation
// bytes completes it into a scalar value of the right length. Lossy decoding
// replaces each maximal ill-formed subpart by one U+FFFD, so its output is
// valid, and it leaves exactly the valid strings unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_check.h"

namespace {

// The length a lead byte announces, or 0 for a byte that cannot lead.
int announced_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// True when the `count` bytes at `s` begin some well-formed sequence.
bool begins_well_formed(const unsigned char* s, int count) {
  const int length = announced_length(s[0]);
  if (length == 0 || count > length) return false;
  char32_t bits = length == 1 ? s[0] : s[0] & (0x7F >> length);
  for (int i = 1; i < count; ++i) {
    if ((s[i] & 0xC0) != 0x80) return false;
    bits = (bits << 6) | (s[i] & 0x3F);
  }
  // Every completion lies in [low, high]; the scalars of this length that are
  // not overlong form [min, max] without the surrogates.
  const int missing = length - count;
  const char32_t low = bits << (6 * missing);
  const char32_t high = low | ((char32_t{1} << (6 * missing)) - 1);
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  static constexpr char32_t kMax[] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
  const char32_t from = std::max(low, kMin[length]);
  const char32_t to = std::min(high, kMax[length]);
  if (from > to) return false;
  return !(from >= 0xD800 && to <= 0xDFFF);
}

std::string reference_lossy(std::string_view bytes, bool* valid) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::string out;
  *valid = true;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const int available = static_cast<int>(std::min<std::size_t>(4, bytes.size() - i));
    int longest = 0;
    for (int count = 1; count <= available; ++count) {
      if (begins_well_formed(s + i, count)) longest = count;
    }
    if (longest > 0 && longest == announced_length(s[i])) {
      out.append(bytes.substr(i, longest));
      i += longest;
    } else {
      out += "\xEF\xBF\xBD";
      *valid = false;
      i += std::max(longest, 1);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool valid = false;
  const std::string expected = reference_lossy(bytes, &valid);

  const std::string lossy = korvane::utf8_lossy(bytes);
  FUZZ_CHECK(lossy == expected);
  FUZZ_CHECK(korvane::is_valid_utf8(bytes) == valid);
  FUZZ_CHECK(korvane::is_valid_utf8(lossy));
  FUZZ_CHECK(valid == (lossy == bytes));
  FUZZ_CHECK(korvane::utf8_lossy(lossy) == lossy);

  std::string appended = "x";
  korvane::append_utf8_lossy(appended, bytes);
  FUZZ_CHECK(appended == "x" + lossy);

  // The other readers of decoded text keep it valid.
  const std::string_view trimmed = korvane::trim_unicode_white_space(lossy);
  FUZZ_CHECK(trimmed.data() >= lossy.data() &&
             trimmed.data() + trimmed.size() <= lossy.data() + lossy.size());
  FUZZ_CHECK(korvane::is_valid_utf8(trimmed));
  FUZZ_CHECK(korvane::trim_unicode_white_space(trimmed) == trimmed);
  FUZZ_CHECK(korvane::is_valid_utf8(korvane::to_lower_full(lossy)));
  return 0;
}
