// Folder trees built to make a scan hang, read without end, loop or crash:
// special files and endless devices as manifests, a sparse giant manifest,
// link loops, paths longer than the system takes, folders the user may not
// read. scripts/hostile-trees.sh times the same shapes at full size.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "simulators/scanner.h"
#include "testing/test_support.h"

namespace korvane {
namespace {

using korvane::testing::TempDir;

// The command's answer, read by the pool of readers, says the same as the
// records of the scan on one thread, and ends.
void expect_the_readers_answer_the_same(const std::string& folder) {
  const std::vector<FolderEntry> folders = {{"Community", folder, true, true}};
  EXPECT_EQ(scan_all_folders_json(folders, ManifestReaders{16, 16}),
            encode(scan_all_folders(folders)));
}

TEST(HostileTreesPosix, ManifestsThatNeverEndOrAreNoFileAreNull) {
  TempDir dir;
  for (const char* package : {"loop", "socket", "zero", "plain"}) dir.make_dir(package);
  dir.write("plain/manifest.json", "{}");
  // /dev/zero would fill memory if a manifest were read to its end.
  ASSERT_EQ(::symlink("/dev/zero", (dir / "zero/manifest.json").c_str()), 0);
  ASSERT_EQ(::symlink("manifest.json", (dir / "loop/manifest.json").c_str()), 0);
  const std::string socket_path = dir / "socket/manifest.json";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(socket_fd, 0);
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const auto packages = scan_folder(dir.path());
  expect_the_readers_answer_the_same(dir.path());
  ::close(socket_fd);
  ASSERT_OK(packages);
  EXPECT_EQ(*packages, (std::vector<PackageEntry>{{"loop", std::nullopt},
                                                  {"plain", "{}"},
                                                  {"socket", std::nullopt},
                                                  {"zero", std::nullopt}}));
}

TEST(HostileTreesPosix, SparseGibibyteManifestGivesOnlyTheReadLimit) {
  TempDir dir;
  dir.write("big/manifest.json", "{");
  std::filesystem::resize_file(dir / "big/manifest.json", std::uintmax_t{1} << 30);

  const auto packages = scan_folder(dir.path());
  ASSERT_OK(packages);
  ASSERT_EQ(packages->size(), 1u);
  const auto& manifest = packages->front().manifest;
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->size(), MANIFEST_READ_LIMIT);
  EXPECT_EQ(manifest->front(), '{');
  EXPECT_EQ(manifest->find_first_not_of('\0', 1), std::string::npos);
  expect_the_readers_answer_the_same(dir.path());
}

TEST(HostileTreesPosix, LinkLoopsAreLeftOutAndChainsOfLinksFollowed) {
  TempDir dir;
  dir.write("target/manifest.json", "{}");
  dir.make_dir("links");
  dir.make_dir("scan");
  // Chains of links to links, kept outside the scanned folder: the kernel
  // follows 40 links on one path and gives ELOOP beyond.
  auto chain = [&](const std::string& name, int length) {
    std::string previous = dir / "target";
    for (int i = 0; i < length; ++i) {
      const std::string link = dir / ("links/" + name + std::to_string(i));
      ASSERT_EQ(::symlink(previous.c_str(), link.c_str()), 0);
      previous = link;
    }
    ASSERT_EQ(::symlink(previous.c_str(), (dir / ("scan/" + name)).c_str()), 0);
  };
  chain("chain", 8);
  chain("endless", 45);
  ASSERT_EQ(::symlink("self", (dir / "scan/self").c_str()), 0);
  ASSERT_EQ(::symlink("pong", (dir / "scan/ping").c_str()), 0);
  ASSERT_EQ(::symlink("ping", (dir / "scan/pong").c_str()), 0);
  // A link back to the scanned folder is a package like any other; the scan
  // does not descend, so it cannot loop through it.
  ASSERT_EQ(::symlink(".", (dir / "scan/here").c_str()), 0);

  const auto packages = scan_folder(dir / "scan");
  ASSERT_OK(packages);
  EXPECT_EQ(*packages, (std::vector<PackageEntry>{{"chain", "{}"}, {"here", std::nullopt}}));
}

// Makes `name` inside the open folder `parent` and returns the new folder open.
int make_and_open(int parent, const std::string& name) {
  if (::mkdirat(parent, name.c_str(), 0700) != 0) return -1;
  return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY);
}

TEST(HostileTreesPosix, PathsLongerThanTheSystemTakesFailCleanly) {
  TempDir dir;
  // A folder whose path is 4000 bytes long: it can be listed, but the path of
  // its package's manifest is longer than PATH_MAX; one level below the
  // package a folder cannot be named any more.
  std::string folder = dir.path();
  std::vector<std::string> names;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  while (folder.size() < 4000) {
    const std::size_t room = 4000 - folder.size() - 1;
    // Never leave one byte over: a name cannot be empty.
    names.push_back(std::string(room > 200 ? std::min<std::size_t>(200, room - 2) : room, 'd'));
    const int next = make_and_open(fd, names.back());
    ::close(fd);
    ASSERT_GE(next, 0) << std::strerror(errno);
    fd = next;
    folder += "/" + names.back();
  }
  const std::string package(PATH_MAX - 2 - folder.size(), 'p');
  const int package_fd = make_and_open(fd, package);
  ASSERT_GE(package_fd, 0);
  const int manifest_fd = ::openat(package_fd, "manifest.json", O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(manifest_fd, 0);
  ::close(manifest_fd);
  const std::string deeper(200, 'e');
  const int deeper_fd = make_and_open(package_fd, deeper);
  ASSERT_GE(deeper_fd, 0);
  ::close(deeper_fd);

  const auto near_limit = scan_folder(folder);
  const auto beyond = scan_folder(folder + "/" + package + "/" + deeper);

  // Clean up from the inside: the standard library cannot name these paths.
  ::unlinkat(package_fd, "manifest.json", 0);
  ::unlinkat(package_fd, deeper.c_str(), AT_REMOVEDIR);
  ::close(package_fd);
  ::unlinkat(fd, package.c_str(), AT_REMOVEDIR);
  ::close(fd);

  ASSERT_OK(near_limit);
  EXPECT_EQ(*near_limit, (std::vector<PackageEntry>{{package, std::nullopt}}));
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().code, ENAMETOOLONG);
}

TEST(HostileTreesPosix, FolderTheUserMayNotReadIsAnErrorItsUnreadablePackageStays) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may read any folder";
  TempDir dir;
  dir.make_dir("locked/inside");
  dir.write("open/closed/manifest.json", "{}");
  dir.write("open/fine/manifest.json", "{}");
  dir.make_dir("no_list");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "open/closed").c_str(), 0), 0);
  ASSERT_EQ(::chmod((dir / "no_list").c_str(), 0311), 0);

  const auto locked = scan_folder(dir / "locked");
  const auto no_list = scan_folder(dir / "no_list");
  const auto open = scan_folder(dir / "open");
  for (const char* folder : {"locked", "open/closed", "no_list"}) {
    ::chmod((dir / folder).c_str(), 0700);
  }

  ASSERT_FALSE(locked.has_value());
  EXPECT_EQ(locked.error().code, EACCES);
  ASSERT_FALSE(no_list.has_value());
  EXPECT_EQ(no_list.error().code, EACCES);
  ASSERT_OK(open);
  EXPECT_EQ(*open, (std::vector<PackageEntry>{{"closed", std::nullopt}, {"fine", "{}"}}));
}

}  // namespace
}  // namespace korvane
