#pragma once
// UTF-8 text to and from the UTF-16 strings of Win32 and WebView2.

#include <objbase.h>
#include <windows.h>

#include <string>
#include <string_view>

#include "platform/wtf8.h"

namespace korvane::shell::win {

/// UTF-16 for a Win32 call; ill-formed input becomes U+FFFD.
inline std::wstring wide(std::string_view utf8) {
  std::optional<std::u16string> utf16 = platform::wtf8_to_utf16(utf8);
  if (!utf16) utf16 = platform::wtf8_to_utf16(platform::wtf8_to_text(utf8));
  return std::wstring(utf16->begin(), utf16->end());
}

/// UTF-8 text of a UTF-16 string (null reads as empty); an unpaired surrogate
/// becomes U+FFFD.
inline std::string narrow(const wchar_t* utf16) {
  if (utf16 == nullptr) return {};
  std::u16string_view view(reinterpret_cast<const char16_t*>(utf16));
  return platform::wtf8_to_text(platform::utf16_to_wtf8(view));
}

/// UTF-8 text of a string the callee allocated (the `LPWSTR` out-parameters
/// of WebView2), which it frees.
inline std::string take(LPWSTR utf16) {
  std::string out = narrow(utf16);
  CoTaskMemFree(utf16);
  return out;
}

}  // namespace korvane::shell::win
