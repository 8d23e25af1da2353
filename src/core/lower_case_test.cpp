#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/text.h"

namespace korvane {
namespace {

struct LowerCase {
  std::string_view input;
  std::string_view expected;
};

TEST(ToLowerFull, MapsByTheFullUnicodeMapping) {
  const LowerCase cases[] = {
      {"", ""},
      {"Asobo-Aircraft_A320 [v2.1]", "asobo-aircraft_a320 [v2.1]"},
      {"\xC3\x89"
       "clair",
       "\xC3\xA9"
       "clair"},  // Éclair
      {"STRA\xC3\x9F"
       "E",
       "stra\xC3\x9F"
       "e"},                                                     // ß has no lower form to change
      {"\xE1\xBA\x9E", "\xC3\x9F"},                              // ẞ -> ß (3 bytes to 2)
      {"\xE2\x84\xAA", "k"},                                     // Kelvin sign -> ASCII k
      {"\xC4\x80\xC4\x81\xC4\x82", "\xC4\x81\xC4\x81\xC4\x83"},  // ĀāĂ: alternating block
      {"\xC4\xB1I", "\xC4\xB1i"},                                // dotless ı stays
      {"\xC7\x85", "\xC7\x86"},                                  // title case Dž -> dž
      {"\xE1\x82\xA0", "\xE2\xB4\x80"},                          // Georgian Ⴀ -> ⴀ
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                  // Deseret 𐐀 -> 𐐨
      {"\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},  // CJK unchanged
      // U+0130 takes its unconditional special casing: i + combining dot.
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(to_lower_full(c.input), c.expected);
  }
}

TEST(ToLowerFull, CapitalSigmaIsFinalOnlyAtTheEndOfAWord) {
  // Σ = CE A3, σ = CF 83, ς = CF 82, Α = CE 91 / α = CE B1.
  const LowerCase cases[] = {
      {"\xCE\xA3", "\xCF\x83"},                                  // alone: not preceded by a letter
      {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                  // word start
      {"\xCE\x91\xCE\xA3", "\xCE\xB1\xCF\x82"},                  // word end
      {"\xCE\x91\xCE\xA3 x", "\xCE\xB1\xCF\x82 x"},              // a blank ends the word
      {"\xCE\x91\xCE\xA3\xCE\x91", "\xCE\xB1\xCF\x83\xCE\xB1"},  // inside a word
      {"A\xCE\xA3", "a\xCF\x82"},                                // any cased letter counts
      {"\xCE\x91.\xCE\xA3", "\xCE\xB1.\xCF\x82"},                // '.' is case-ignorable before
      {"\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'"},                // and after
      {"\xCE\x91\xCE\xA3'b", "\xCE\xB1\xCF\x83'b"},              // a letter beyond the '
      {"1\xCE\xA3", "1\xCF\x83"},                                // a digit is not cased
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input));
    EXPECT_EQ(to_lower_full(c.input), c.expected);
  }
}

TEST(ToLowerFull, PassesStrayBytesThroughUnchanged) {
  // The input should be valid UTF-8; if it is not, nothing is read past the
  // end and the bytes are kept.
  EXPECT_EQ(to_lower_full("A\xFF"
                          "B\xC3"),
            "a\xFF"
            "b\xC3");
  EXPECT_EQ(to_lower_full("\xCE\xA3\x80"), "\xCF\x83\x80");
}

}  // namespace
}  // namespace korvane
