// Windows paths in a Proton prefix, mapped on a real file system (Linux only:
// dosdevices links are named c:, z:, which Windows cannot hold).

#include <gtest/gtest.h>

#include <algorithm>

#include "simulators/wine_path.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using testing::TempDir;

// The path in Windows form, as Wine's Z: drive shows it.
std::string on_z(const std::string& linux_path) {
  std::string out = "Z:" + linux_path;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

class WinePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.make_dir("pfx/drive_c/users/steamuser/AppData/Roaming/Microsoft Flight Simulator/Packages");
    dir.make_dir("pfx/dosdevices");
    ASSERT_TRUE(testing::make_symbolic_link("../drive_c", dir / "pfx/dosdevices/c:"));
    ASSERT_TRUE(testing::make_symbolic_link("/", dir / "pfx/dosdevices/z:"));
    dir.make_dir("disk/MSFS");
    ASSERT_TRUE(testing::make_symbolic_link(dir / "disk", dir / "pfx/dosdevices/d:"));
    dir.make_dir("Addons/MSFS Packages/Community");
    dir.make_dir("bare/drive_c/x");  // a prefix without dosdevices
  }

  TempDir dir;
};

TEST_F(WinePathTest, MapsDrivesThroughDosdevicesAndNamesAsWineFindsThem) {
  const WinePrefix prefix{dir / "pfx", std::nullopt};
  const WinePrefix bare{dir / "bare", std::nullopt};
  const std::string roaming = dir / "pfx/drive_c/users/steamuser/AppData/Roaming";
  struct Case {
    const WinePrefix& prefix;
    std::string windows_path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {prefix, R"(C:\users\steamuser\AppData\Roaming\Microsoft Flight Simulator\Packages)",
       roaming + "/Microsoft Flight Simulator/Packages"},
      // Names in another letter case: the names on disk.
      {prefix, R"(c:/USERS/SteamUser/appdata/roaming/microsoft flight simulator/PACKAGES/)",
       roaming + "/Microsoft Flight Simulator/Packages"},
      // From the first missing name on, the rest as written.
      {prefix, R"(C:\users\steamuser\AppData\Roaming\Other\packages)", roaming + "/Other/packages"},
      {prefix, on_z(dir / "ADDONS/msfs packages/community"),
       dir / "Addons/MSFS Packages/Community"},
      {prefix, R"(D:\msfs)", dir / "disk/MSFS"},
      {prefix, R"(C:\users\..\..\users\steamuser)", dir / "pfx/drive_c/users/steamuser"},
      // No link: c: and z: have their usual places, other letters none.
      {bare, R"(C:\X)", dir / "bare/drive_c/x"},
      {bare, on_z(dir / "Addons"), dir / "Addons"},
      {bare, R"(D:\msfs)", std::nullopt},
      {prefix, R"(E:\MSFS)", std::nullopt},
      {prefix, R"(\\server\share\MSFS)", std::nullopt},
      {prefix, R"(\\?\C:\users)", std::nullopt},
      {prefix, "Packages", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windows_path);
    EXPECT_EQ(linux_path_in_prefix(c.prefix, c.windows_path), c.expected);
  }
}

TEST_F(WinePathTest, ExactNameWinsOverOneInAnotherCase) {
  dir.make_dir("Addons/MSFS Packages/community");
  const WinePrefix prefix{dir / "pfx", std::nullopt};
  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(dir / "Addons/MSFS Packages/community")),
            dir / "Addons/MSFS Packages/community");
  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(dir / "Addons/MSFS Packages/Community")),
            dir / "Addons/MSFS Packages/Community");
}

TEST_F(WinePathTest, ASandboxedHomeIsItsStoredCopyUnlessOnlyTheHostHasTheFolder) {
  const std::string home = dir / "home";
  const std::string stored = dir / "home/.var/app/com.valvesoftware.Steam";
  dir.make_dir("home/.var/app/com.valvesoftware.Steam/MSFS/Packages");
  dir.make_dir("home/MSFS/Packages");    // the host's own, which the sandbox cannot see
  dir.make_dir("home/Shared/Packages");  // shared with the sandbox: only on the host
  const WinePrefix prefix{dir / "pfx", SandboxHome{home, stored}};

  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(home + "/msfs/packages")), stored + "/MSFS/Packages");
  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(home + "/Shared/Packages")),
            home + "/Shared/Packages");
  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(home + "/Gone")), stored + "/Gone");
  EXPECT_EQ(linux_path_in_prefix(prefix, on_z(dir / "Addons")), dir / "Addons");

  EXPECT_EQ(host_path(prefix.sandbox, home + "/MSFS"), stored + "/MSFS");
  EXPECT_EQ(host_path(prefix.sandbox, home + "/Shared"), home + "/Shared");
  EXPECT_EQ(host_path(prefix.sandbox, home + "x/MSFS"), home + "x/MSFS");
  EXPECT_EQ(host_path(std::nullopt, home + "/MSFS"), home + "/MSFS");
}

}  // namespace
}  // namespace korvane
