#include "platform/wtf8.h"

#include <gtest/gtest.h>

namespace korvane::platform {
namespace {

// Round trips: every UTF-16 string, well-formed or not, survives
// UTF-16 -> WTF-8 -> UTF-16 exactly.
TEST(Wtf8Test, ConvertsUtf16BothWaysExactly) {
  struct Case {
    std::u16string utf16;
    std::string wtf8;
  };
  const Case cases[] = {
      {u"", ""},
      {u"C:\\Users\\u", "C:\\Users\\u"},
      {u"Caf\u00e9", "Caf\xC3\xA9"},
      {u"\u20ac", "\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},          // pair -> one 4-byte sequence
      {std::u16string(1, 0xD800), "\xED\xA0\x80"},  // lone high surrogate
      {std::u16string(1, 0xDFFF), "\xED\xBF\xBF"},  // lone low surrogate
      {std::u16string{u'a', 0xDC00, 0xD800, u'b'},
       "a\xED\xB0\x80\xED\xA0\x80"
       "b"},  // reversed pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wtf8);
    EXPECT_EQ(utf16_to_wtf8(c.utf16), c.wtf8);
    EXPECT_EQ(wtf8_to_utf16(c.wtf8), c.utf16);
  }
}

TEST(Wtf8Test, RejectsWhatIsNotWtf8) {
  const std::string bad[] = {
      "\xFF",                      // never valid
      "a\xC3",                     // truncated sequence
      "\xC0\xAF",                  // overlong
      "\xED\xA0\xBD\xED\xB8\x80",  // a pair written as two halves (CESU-8)
      "\xF4\x90\x80\x80",          // beyond U+10FFFF
  };
  for (const auto& bytes : bad) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(wtf8_to_utf16(bytes), std::nullopt);
  }
}

TEST(Wtf8Test, DisplayTextReplacesEachUnpairedSurrogate) {
  struct Case {
    std::string wtf8;
    std::string text;
  };
  const Case cases[] = {
      {"D:\\Addons", "D:\\Addons"},
      {"x\xED\xA0\x80y", "x\xEF\xBF\xBDy"},
      {"\xED\xA0\x80\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF", "a\xEF\xBF\xBD"},  // not WTF-8 at all: still valid text out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.wtf8));
    EXPECT_EQ(wtf8_to_text(c.wtf8), c.text);
  }
}

TEST(Wtf8Test, FindsUnpairedSurrogates) {
  EXPECT_FALSE(has_unpaired_surrogate(u"plain \U0001F600"));
  EXPECT_TRUE(has_unpaired_surrogate(std::u16string{u'a', 0xD800}));
  EXPECT_TRUE(has_unpaired_surrogate(std::u16string{0xDC00, 0xD800}));
}

}  // namespace
}  // namespace korvane::platform
