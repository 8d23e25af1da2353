// Paths past the classic 260-character limit, written in the \\?\ form that
// Windows takes at any length: a custom folder of that kind must list, scan
// and compare like any other.

#include <string>

#include "platform/fs.h"
#include "simulators/same_folder.h"
#include "simulators/scanner.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using korvane::testing::TempDir;

// A folder four names of 100 characters below the test folder, written with
// the verbatim prefix: its path is over 400 characters long.
std::string long_verbatim_folder(const TempDir& dir) {
  std::string folder = dir.path().starts_with("\\\\?\\") ? dir.path() : "\\\\?\\" + dir.path();
  for (char c : {'a', 'b', 'c', 'd'}) folder += "\\" + std::string(100, c);
  return folder;
}

TEST(HostileTreesWin, VerbatimPathsBeyondTheClassicLimitScanAndCompare) {
  TempDir dir;
  const std::string folder = long_verbatim_folder(dir);
  ASSERT_GT(folder.size(), 400u);
  ASSERT_OK(platform::create_directories(folder + "\\Livery"));
  ASSERT_OK(platform::create_directories(folder + "\\Empty"));
  ASSERT_OK(platform::write_file_atomically(folder + "\\Livery\\manifest.json", "{}"));

  EXPECT_TRUE(platform::is_existing_directory(folder));
  const auto packages = scan_folder(folder);
  ASSERT_OK(packages);
  EXPECT_EQ(*packages, (std::vector<PackageEntry>{{"Empty", std::nullopt}, {"Livery", "{}"}}));
  EXPECT_TRUE(same_folder(folder, folder + "\\"));
  EXPECT_FALSE(same_folder(folder, folder + "\\Livery"));
}

TEST(HostileTreesWin, FinalPathBeyondTheClassicLimit) {
  // Wine answers ERROR_MORE_DATA for any final path over MAX_PATH, whatever
  // the buffer; same_folder then compares the paths as written.
  if (korvane::testing::running_under_wine()) GTEST_SKIP() << "Wine caps final paths at MAX_PATH";
  TempDir dir;
  const std::string folder = long_verbatim_folder(dir);
  ASSERT_OK(platform::create_directories(folder));
  const auto resolved = platform::final_path(folder);
  ASSERT_OK(resolved);
  EXPECT_GT(resolved->size(), 400u);
  EXPECT_TRUE(same_folder(folder, *resolved));
}

}  // namespace
}  // namespace korvane
