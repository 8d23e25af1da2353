#include "core/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/text.h"

namespace korvane {
namespace {

TEST(JsonStringTest, EscapesExactlyTheJsonSet) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", R"j("")j"},
      {"plain", R"j("plain")j"},
      {"q\"b\\s/", R"j("q\"b\\s/")j"},  // the solidus stays as it is
      {"\b\t\n\f\r", R"j("\b\t\n\f\r")j"},
      {std::string("\0\x01\x1f", 3), R"j("\u0000\u0001\u001f")j"},
      {"\x7f", "\"\x7f\""},
      {"Éclair \xE2\x80\xA8 \xF0\x9F\x9B\xA9", "\"Éclair \xE2\x80\xA8 \xF0\x9F\x9B\xA9\""},
      {"\xEF\xBB\xBF{", "\"\xEF\xBB\xBF{\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.input));
    EXPECT_EQ(json_error(c.input), c.expected);
    EXPECT_EQ(nlohmann::json::parse(c.expected).get<std::string>(), c.input);
  }
}

// Long text is copied a block at a time through room taken ahead: the
// escapes, characters and ill-formed bytes must come out the same at every
// offset around the block edges, after text already written, and when the
// escapes need far more room than the text (six bytes for one). Both kinds of
// sink start with no room, so they grow in the middle of a text.
TEST(JsonStringTest, LongTextMatchesAJsonLibraryAtEveryOffset) {
  const std::string pieces[] = {
      "\"",   "\\",       "\n",           std::string("\0", 1),
      "\x1f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x9B\xA9",
      "\xC3", "\xE2\x82", "\xFF\xFE",     "\xED\xA0\x80",
  };
  for (const auto& piece : pieces) {
    for (std::size_t offset = 0; offset < 34; ++offset) {
      const std::string text = std::string(offset, 'a') + piece + std::string(offset, 'b') + piece;
      SCOPED_TRACE(::testing::PrintToString(text));
      const std::string expected = "[1," + nlohmann::json(utf8_lossy(text)).dump();
      StringSink in_string;
      HeapSink on_heap;
      for (AnswerSink* out : std::initializer_list<AnswerSink*>{&in_string, &on_heap}) {
        *out += "[1,";
        append_json_string(*out, text);
        EXPECT_EQ(out->view(), expected);
      }
      // In ASCII: every character past U+007F escaped, as the library does.
      const std::string in_ascii =
          "[1," + nlohmann::json(utf8_lossy(text)).dump(-1, ' ', /*ensure_ascii=*/true);
      StringSink ascii;
      ascii.set_ascii_only(true);
      ascii += "[1,";
      append_json_string(ascii, text);
      EXPECT_EQ(ascii.view(), in_ascii);
      StringSink converted;
      append_ascii_json(converted, expected);
      EXPECT_EQ(converted.view(), in_ascii);
    }
  }
  std::string controls;
  for (int i = 0; i < 5000; ++i) controls += static_cast<char>(i % 0x20);
  EXPECT_EQ(json_error(controls), nlohmann::json(controls).dump());
  const std::string mixed = std::string(3000, '"') + std::string(3000, '\x01') + "\xC3";
  EXPECT_EQ(json_error(mixed), nlohmann::json(utf8_lossy(mixed)).dump());
}

// The ASCII form of a text already encoded, as a piece encoded beforehand
// joins an ASCII answer: the same value, every character past U+007F escaped.
TEST(JsonStringTest, AsciiFormOfAnEncodedTextReadsBackTheSameValue) {
  struct Case {
    std::string json;
    std::string ascii;
  };
  const Case cases[] = {
      {R"(["plain \"quoted\" \\ \n"])", R"(["plain \"quoted\" \\ \n"])"},
      {"[\"Jos\xC3\xA9\"]", R"(["Jos\u00e9"])"},
      {"[\"\xE2\x82\xAC\xEF\xBB\xBF\x7F\"]", "[\"\\u20ac\\ufeff\x7F\"]"},
      {"[\"\xF0\x9F\x9B\xA9\"]", R"(["\ud83d\udee9"])"},  // past U+FFFF: a surrogate pair
      {"[\"a\xC3\xA9\",\"\xC3\xA9\"]", R"(["a\u00e9","\u00e9"])"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    StringSink out;
    append_ascii_json(out, c.json);
    EXPECT_EQ(out.view(), c.ascii);
    EXPECT_EQ(nlohmann::json::parse(out.view()), nlohmann::json::parse(c.json));
  }
  // A lone continuation byte and a truncated sequence, each one U+FFFD.
  StringSink out;
  append_ascii_json(out, "[\"\x80x\xE2\x82\"]");
  EXPECT_EQ(out.view(), R"(["\ufffdx\ufffd"])");
}

}  // namespace
}  // namespace korvane
