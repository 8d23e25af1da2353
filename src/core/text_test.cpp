#include "core/text.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

TEST(Utf8LossyTest, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::string r = kFffd;
  const Case cases[] = {
      {"plain ascii text, long enough for the fast path", "plain ascii text, long enough for the fast path"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},                // BOM kept as U+FEFF
      {"caf\xE9", "caf" + r},                             // Latin-1 byte
      {"\xC3", r},                                        // truncated two-byte sequence
      {"\xE2\x82", r},                                    // truncated three-byte: one subpart
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                   // euro sign
      {"\xF0\x9F\x98", r},                                // truncated four-byte
      {"\xED\xA0\x80", r + r + r},                        // encoded surrogate: three subparts
      {"\xC0\xAF", r + r},                                // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},                // above U+10FFFF
      {"\x80\x80", r + r},                                // lone continuation bytes
      {"a\xF1\x80\x80z", "a" + r + "z"},                  // cut four-byte in the middle
      {std::string("\0x", 2), std::string("\0x", 2)},     // NUL is valid
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(utf8_lossy(c.input), c.expected);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(TrimTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {" \t D:\\Addons \r", "D:\\Addons"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8", "x"},  // NBSP, ideographic space, line separator
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},          // zero-width space is not White_Space
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},          // neither is the BOM
      {"a\tb", "a\tb"},
      {" \n\x0B\x0C ", ""},
      {"\xC2\x85x\xC2\x85", "x"},                  // NEL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(trim_unicode_white_space(c.input), c.expected);
  }
}

}  // namespace
}  // namespace korvane
