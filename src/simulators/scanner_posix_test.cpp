// What only POSIX file systems can hold: FIFOs, device links, names that are
// not UTF-8.

#include <sys/stat.h>
#include <unistd.h>

#include "simulators/scanner.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using korvane::testing::TempDir;

TEST(ScanFolderPosix, ManifestThatIsNotARegularFileIsNullWithoutBlocking) {
  TempDir dir;
  dir.make_dir("fifo");
  dir.make_dir("device");
  dir.write("plain/manifest.json", "{}");
  // A FIFO with no writer would block an ordinary open or read for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo/manifest.json").c_str(), 0600), 0);
  // A device would read as "" (or without end) if it were read at all.
  ASSERT_EQ(::symlink("/dev/null", (dir / "device/manifest.json").c_str()), 0);

  const auto packages = scan_folder(dir.path());
  ASSERT_OK(packages);
  EXPECT_EQ(*packages, (std::vector<PackageEntry>{
                           {"device", std::nullopt}, {"fifo", std::nullopt}, {"plain", "{}"}}));
}

TEST(ScanFolderPosix, NameThatIsNotUtf8IsShownWithReplacementAndStillRead) {
  TempDir dir;
  // "café" in code page 1252.
  dir.write("caf\xE9/manifest.json", "{\"ok\":true}");
  const auto packages = scan_folder(dir.path());
  ASSERT_OK(packages);
  EXPECT_EQ(*packages, (std::vector<PackageEntry>{{"caf\xEF\xBF\xBD", "{\"ok\":true}"}}));
}

}  // namespace
}  // namespace korvane
