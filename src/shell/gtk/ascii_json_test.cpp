#include "shell/gtk/ascii_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace korvane::shell::gtk {
namespace {

std::string ascii_json(std::string_view json) {
  std::string out(ascii_json_size(json), '\0');
  write_ascii_json(json, out.data());
  return out;
}

TEST(AsciiJson, EscapesEveryCharacterPastAsciiAndReadsBackTheSameValue) {
  struct Case {
    std::string json;
    std::string ascii;
  };
  const Case cases[] = {
      {R"(["plain \"quoted\" \\ \n"])", R"(["plain \"quoted\" \\ \n"])"},
      {"[\"Jos\xC3\xA9\"]", R"(["Jos\u00e9"])"},
      {"[\"\xE2\x82\xAC\xEF\xBB\xBF\x7F\"]", "[\"\\u20ac\\ufeff\x7F\"]"},
      {"[\"\xF0\x9F\x9B\xA9\"]", R"(["\ud83d\udee9"])"},  // above U+FFFF: a surrogate pair
      {"[\"a\xC3\xA9\",\"\xC3\xA9\"]", R"(["a\u00e9","\u00e9"])"},
      {"[]", "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string ascii = ascii_json(c.json);
    EXPECT_EQ(ascii, c.ascii);
    EXPECT_EQ(nlohmann::json::parse(ascii), nlohmann::json::parse(c.json));
  }
}

TEST(AsciiJson, WritesIllFormedUtf8AsReplacementCharacters) {
  // A lone continuation byte and a truncated sequence, each one U+FFFD.
  EXPECT_EQ(ascii_json("[\"\x80x\xE2\x82\"]"), R"(["\ufffdx\ufffd"])");
}

}  // namespace
}  // namespace korvane::shell::gtk
