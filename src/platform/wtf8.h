#pragma once
// WTF-8: the native path form on Windows. It is UTF-8 that may also hold the
// three-byte form of an unpaired UTF-16 surrogate (ED A0..BF xx), so that any
// name the Windows file system returns converts to text and back exactly.
// These conversions are pure and portable, so they are tested on every build.

#include <optional>
#include <string>
#include <string_view>

namespace korvane::platform {

/// UTF-16 (possibly ill-formed) to WTF-8; never fails.
std::string utf16_to_wtf8(std::u16string_view utf16);

/// WTF-8 to UTF-16, or nothing when `wtf8` is not well-formed WTF-8 (stray
/// bytes, overlong forms, or a surrogate pair written as two halves).
std::optional<std::u16string> wtf8_to_utf16(std::string_view wtf8);

/// The display text of a WTF-8 string: UTF-8 with one U+FFFD per unpaired
/// surrogate (and per ill-formed part, should the input not be WTF-8).
std::string wtf8_to_text(std::string_view wtf8);

/// True when `utf16` holds a surrogate without its partner.
bool has_unpaired_surrogate(std::u16string_view utf16);

}  // namespace korvane::platform
