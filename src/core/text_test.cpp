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
      {"plain ascii text, long enough for the fast path",
       "plain ascii text, long enough for the fast path"},
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},            // BOM kept as U+FEFF
      {"caf\xE9", "caf" + r},                          // Latin-1 byte
      {"\xC3", r},                                     // truncated two-byte sequence
      {"\xE2\x82", r},                                 // truncated three-byte: one subpart
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                // euro sign
      {"\xF0\x9F\x98", r},                             // truncated four-byte
      {"\xED\xA0\x80", r + r + r},                     // encoded surrogate: three subparts
      {"\xC0\xAF", r + r},                             // overlong
      {"\xF4\x90\x80\x80", r + r + r + r},             // above U+10FFFF
      {"\x80\x80", r + r},                             // lone continuation bytes
      {"a\xF1\x80\x80z", "a" + r + "z"},               // cut four-byte in the middle
      {std::string("\0x", 2), std::string("\0x", 2)},  // NUL is valid
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(utf8_lossy(c.input), c.expected);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

// Long text is checked sixteen bytes at a time while it holds only ASCII and
// two-byte sequences: every piece is tried at each offset around the block
// edges, against the byte-by-byte decoder.
TEST(Utf8ValidityTest, AgreesWithTheDecoderAcrossBlockEdges) {
  const std::string pieces[] = {
      "\xC3\xA9",              // é, split across blocks at some offsets
      "\xC3\xA9\xC3\xA9\xC3",  // a lead with nothing after it
      "\xC3 ",                 // a lead followed by ASCII
      "\xA9",                  // a continuation with no lead
      "\xC3\xA9\xA9",          // one continuation too many
      "\xC1\xA9",              // overlong two-byte form
      "\xE2\x82\xAC\xC3\xA9",  // three-byte sequence, then two-byte
      "\xE2\x82",              // cut three-byte sequence
      "\xED\xA0\x80",          // encoded surrogate
      "\xF0\x9F\x9B\xA9",      // four-byte sequence
      "\xFF",
      // After a three-byte sequence the fast check takes over again.
      "\xE2\x82\xAC" + std::string(40, 'e') + "\xC3\xA9\xA9",
      "\xE2\x82\xAC" + std::string(40, 'e') + "\xC3\xA9\xC3\xA9",
  };
  for (const auto& piece : pieces) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      for (const std::string& after : {std::string(), std::string(40, 'z')}) {
        const std::string text = std::string(offset, 'a') + piece + after;
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_EQ(is_valid_utf8(text), utf8_lossy(text) == text);
      }
    }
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
      {"\xC2\x85x\xC2\x85", "x"},  // NEL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(trim_unicode_white_space(c.input), c.expected);
  }
}

}  // namespace
}  // namespace korvane
