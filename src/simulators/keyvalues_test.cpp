/*
 * Runs tables of small texts through parse_keyvalues and steam_library_paths and compares the
 * outcome with what each row expects. Good texts are compared as the one-line form that describe
 * makes of the tree, broken ones by line and message. Further tests pin the nesting limit, the key
 * lookup and the two shapes of a library list.
 */
#include "simulators/keyvalues.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

// A parsed tree in one line: key=value for texts, key{...} for blocks, so a
// table row shows the whole reading at a glance.
std::string describe(const KeyValues& block) {
  std::string out;
  for (const KeyValues& pair : block.children) {
    // Only the children are printed, so the root shows no braces and an empty text gives an empty
    // string. Values are not quoted: a value holding a space can look like two pairs.
    if (!out.empty()) out += ' ';
    out += pair.key;
    out += pair.is_block ? "{" + describe(pair) + "}" : "=" + pair.value;
  }
  return out;
}

TEST(KeyValues, ReadsPairsBlocksEscapesAndComments) {
  struct Case {
    std::string_view text, expected;
  };
  // In the raw literals a backslash reaches the parser as written, so \n there tests its escape;
  // in the ordinary ones \n is already a real line break.
  const Case cases[] = {
      {"", ""},
      {R"("a" "b")", "a=b"},
      {"\"a\"\t\t\"b\"\n\"c\"  \"d\"", "a=b c=d"},  // tabs or spaces between
      {R"("a" { "b" "c" "d" { } })", "a{b=c d{}}"},
      {"\"a\"\n{\n\t\"b\"\t\"c\"\n}\n", "a{b=c}"},
      {R"("path" "C:\\Program Files (x86)\\Steam")", R"(path=C:\Program Files (x86)\Steam)"},
      {R"("q" "say \"hi\"")", R"(q=say "hi")"},
      {R"("e" "a\nb\tc")", "e=a\nb\tc"},
      {R"("e" "D:\Games\x")", R"(e=D:\Games\x)"},  // a single backslash stays
      {"bare value inner{x 1}", "bare=value inner{x=1}"},
      {"\"a\" \"b\" // a remark\n// a line of remarks\n\"c\" \"d\"", "a=b c=d"},
      {"\"url\" \"http://x//y\"", "url=http://x//y"},  // no comment inside quotes
      {"\"a\" \"b\" [$WIN32]\n\"c\" \"d\"", "a=b c=d"},
      {"\xEF\xBB\xBF\"a\" \"b\"", "a=b"},
      {"\"multi\" \"line\none\"", "multi=line\none"},
      {"\"\" \"\"", "="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_keyvalues(c.text);
    // Stops before *parsed is read, since a failed result holds no tree.
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
    EXPECT_EQ(describe(*parsed), c.expected);
  }
}

TEST(KeyValues, RefusesBrokenTextWithTheLine) {
  struct Case {
    std::string_view text;
    std::size_t line;
    std::string_view message;
  };
  const Case cases[] = {
      {"\"a\" {\n\"b\" \"c\"\n", 3, "missing }"},
      {"\"a\" \"b\"\n}", 2, "} without {"},
      {"{ \"a\" \"b\" }", 1, "{ where a key was expected"},
      {"\"a\"", 1, "key without a value"},
      {"\"a\" { \"b\" }", 1, "key without a value"},
      {"\"a\"\n\"b\nc", 2, "quote not closed"},
      {"\"a\" \"b\\\"", 1, "quote not closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_keyvalues(c.text);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().line, c.line);
    EXPECT_EQ(parsed.error().message, c.message);
  }
}

TEST(KeyValues, RefusesBlocksNestedBeyondTheLimitButNotAtIt) {
  // Two levels give "k {k {}}": bare keys, each with a block, and as many closing braces as
  // opening ones.
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "k {";
    for (int i = 0; i < depth; ++i) text += "}";
    return text;
  };
  // Both sides of the limit are tested, so a shift by one in the depth check fails here.
  EXPECT_TRUE(parse_keyvalues(nested(64)).has_value());
  const auto deep = parse_keyvalues(nested(65));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "blocks nested too deeply");
}

TEST(KeyValues, FindsKeysInAnyLetterCase) {
  // "Path" and "path" count as the same key, so the block holds a duplicate and the lookup has to
  // choose.
  const auto parsed = parse_keyvalues(R"("LibraryFolders" { "Path" "x" "path" "y" })");
  ASSERT_TRUE(parsed.has_value());
  const KeyValues* folders = parsed->find("libraryfolders");
  ASSERT_NE(folders, nullptr);
  ASSERT_NE(folders->find("PATH"), nullptr);
  EXPECT_EQ(folders->find("PATH")->value, "x");  // the first one
  // A longer key does not match: lengths must agree too.
  EXPECT_EQ(folders->find("paths"), nullptr);
}

TEST(SteamLibraryPaths, ReadsBothShapesOfLibraryfoldersVdf) {
  struct Case {
    std::string_view name, text;
    std::vector<std::string> expected;
  };
  // Scalars such as "contentstatsid" drop out because their keys are not all digits. In the
  // handwritten row four backslashes in the source are two in the text and one in the path; entry
  // "1" has no path and entry "2" an empty one, so neither is listed. The broken row lacks its
  // last brace, so even its complete pair "/x" is lost.
  const Case cases[] = {
      {"since 2021",
       R"("libraryfolders"
{
	"0"
	{
		"path"		"/home/u/.local/share/Steam"
		"label"		""
		"contentid"		"1234"
		"totalsize"		"0"
		"apps"
		{
			"228980"		"125056643"
		}
	}
	"1"
	{
		"path"		"/run/media/deck/SD card"
		"mounted"		"1"
		"apps" { "2537590" "1" }
	}
	"contentstatsid"		"-4372"
}
)",
       {"/home/u/.local/share/Steam", "/run/media/deck/SD card"}},
      {"before 2021",
       R"("LibraryFolders"
{
	"TimeNextStatsReport"		"1637000000"
	"ContentStatsID"		"-4372"
	"1"		"/mnt/storage/Games/Steam"
	"2"		"/mnt/other"
}
)",
       {"/mnt/storage/Games/Steam", "/mnt/other"}},
      {"escaped backslashes and comments",
       "// written by hand\n\"libraryfolders\" { \"0\" { \"PATH\" \"D:\\\\SteamLibrary\" } "
       "// the card\n \"1\" { \"label\" \"no path\" } \"2\" \"\" }",
       {R"(D:\SteamLibrary)"}},
      {"another root key", R"("appstate" { "0" "/x" })", {}},
      {"broken", R"("libraryfolders" { "0" "/x")", {}},
  };
  for (const auto& c : cases) {
    // The row's name marks a failure, as the texts run over many lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(steam_library_paths(c.text), c.expected);
  }
}

}  // namespace
}  // namespace korvane
