#include "simulators/same_folder.h"

#include "core/path_rules.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using testing::TempDir;

constexpr bool kWindows = native_path_style == PathStyle::windows;

TEST(SameFolder, ExistingFoldersCompareResolvedAndMissingOnesAsWritten) {
  TempDir dir;
  dir.make_dir("Addons");
  dir.make_dir("Other");
  const std::string addons = dir / "Addons";
  struct Case {
    std::string a, b;
    bool expected;
  };
  const Case cases[] = {
      {addons, addons, true},
      {addons, join_path(addons, ""), true},  // trailing separator
      {addons, dir.path() + "/Addons/", true},
      {addons, dir / "Other/../Addons", true},  // the file system resolves ".."
      {addons, dir / "Other", false},
      {addons, dir / "Missing", false},
      // Letter case only matters where the file system itself tells names apart.
      {addons, dir / "ADDONS", kWindows},
      // Paths that do not resolve keep their texts, letter case included.
      {dir / "Missing", join_path(dir / "Missing", ""), true},
      {dir / "Missing", dir.path() + "/Missing", true},
      {dir / "Missing", dir / "missing", false},
      {dir / "Missing", dir / "Other/../Missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(same_folder(c.a, c.b), c.expected);
    EXPECT_EQ(same_folder(c.b, c.a), c.expected);
  }
}

TEST(SameFolder, ALinkIsTheFolderItLeadsTo) {
  TempDir dir;
  dir.make_dir("Addons");
  dir.make_dir("Other");
  if (!testing::make_symbolic_link(dir / "Addons", dir / "Link")) {
    GTEST_SKIP() << "cannot create a symbolic link here";
  }

  EXPECT_TRUE(same_folder(dir / "Link", dir / "Addons"));
  EXPECT_TRUE(same_folder(join_path(dir / "Link", ""), dir / "Addons"));
  EXPECT_FALSE(same_folder(dir / "Link", dir / "Other"));
}

}  // namespace
}  // namespace korvane
