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
    }
  }
  std::string controls;
  for (int i = 0; i < 5000; ++i) controls += static_cast<char>(i % 0x20);
  EXPECT_EQ(json_error(controls), nlohmann::json(controls).dump());
  const std::string mixed = std::string(3000, '"') + std::string(3000, '\x01') + "\xC3";
  EXPECT_EQ(json_error(mixed), nlohmann::json(utf8_lossy(mixed)).dump());
}

}  // namespace
}  // namespace korvane
