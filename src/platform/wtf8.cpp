/*
 * Converts between UTF-16 and WTF-8, and turns WTF-8 into displayable UTF-8. Ordinary characters
 * go through the helpers of core/text.h, while lone surrogates are encoded and decoded here by
 * hand. The two directions mirror each other: a surrogate pair becomes one four-byte sequence and
 * a lone half becomes three bytes, so the result converts back to the same UTF-16.
 */
#include "platform/wtf8.h"

#include "core/text.h"

namespace korvane::platform {
namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the three-byte form of a code point below 0x10000, surrogates
// included (append_code_point refuses those).
void append_three_bytes(std::string& out, char32_t unit) {
  // 0xD800 becomes ED A0 80: 0xE0 | 0xD, then 0x80 | 0x20, then 0x80 | 0.
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

// True when `s` starts with the WTF-8 form of a lone surrogate.
bool starts_with_surrogate(std::string_view s) {
  return s.size() >= 3 && static_cast<unsigned char>(s[0]) == 0xED &&
         static_cast<unsigned char>(s[1]) >= 0xA0 && static_cast<unsigned char>(s[1]) <= 0xBF &&
         static_cast<unsigned char>(s[2]) >= 0x80 && static_cast<unsigned char>(s[2]) <= 0xBF;
}

// Needs starts_with_surrogate(s) to hold. The lead byte ED stands for the fixed 0xD000, so ED B0
// 80 gives 0xD000 | (0x30 << 6) = 0xDC00.
char32_t surrogate_at(std::string_view s) {
  return 0xD000 | ((static_cast<unsigned char>(s[1]) & 0x3F) << 6) |
         (static_cast<unsigned char>(s[2]) & 0x3F);
}

}  // namespace

std::string utf16_to_wtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      append_code_point(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_three_bytes(out, unit);
    } else {
      append_code_point(out, unit);
    }
  }
  return out;
}

std::optional<std::u16string> wtf8_to_utf16(std::string_view wtf8) {
  std::u16string out;
  out.reserve(wtf8.size());
  bool after_high_surrogate = false;
  while (!wtf8.empty()) {
    if (starts_with_surrogate(wtf8)) {
      const char32_t unit = surrogate_at(wtf8);
      // A pair must be written as one four-byte sequence, never as halves.
      if (after_high_surrogate && is_low_surrogate(unit)) return std::nullopt;
      after_high_surrogate = is_high_surrogate(unit);
      out += static_cast<char16_t>(unit);
      wtf8.remove_prefix(3);
      continue;
    }
    char32_t cp;
    const int length = decode_utf8(wtf8, &cp);
    if (length < 0) return std::nullopt;
    // An ordinary character clears the flag, so a high and a low half with text between them are
    // accepted as two lone surrogates.
    after_high_surrogate = false;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    wtf8.remove_prefix(length);
  }
  return out;
}

std::string wtf8_to_text(std::string_view wtf8) {
  std::string out;
  out.reserve(wtf8.size());
  std::size_t clean_from = 0;
  for (std::size_t i = 0; i < wtf8.size();) {
    if (starts_with_surrogate(wtf8.substr(i))) {
      append_utf8_lossy(out, wtf8.substr(clean_from, i - clean_from));
      out += "\xEF\xBF\xBD";
      i += 3;
      clean_from = i;
    } else {
      // Stepping by single bytes is enough: ED is a lead byte, so a match cannot begin inside
      // another well-formed character.
      ++i;
    }
  }
  append_utf8_lossy(out, wtf8.substr(clean_from));
  return out;
}

bool has_unpaired_surrogate(std::u16string_view utf16) {
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    if (is_high_surrogate(utf16[i]) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      ++i;
    } else if (is_high_surrogate(utf16[i]) || is_low_surrogate(utf16[i])) {
      return true;
    }
  }
  return false;
}

}  // namespace korvane::platform
