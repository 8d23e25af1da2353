// POSIX-only behaviour of the platform layer.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <map>

#include "platform/fs.h"
#include "testing/test_support.h"

namespace korvane::platform {
namespace {

using korvane::testing::TempDir;

TEST(PosixFsTest, ReadFilePrefixRefusesWhatIsNotARegularFileWithoutBlocking) {
  TempDir dir;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto from_fifo = read_file_prefix(fifo, 16);
  ASSERT_FALSE(from_fifo.has_value());

  const auto from_device = read_file_prefix("/dev/zero", 16);
  ASSERT_FALSE(from_device.has_value());

  const auto from_dir = read_file_prefix(dir.path(), 16);
  ASSERT_FALSE(from_dir.has_value());
  EXPECT_EQ(from_dir.error().code, EISDIR);
}

// Kernel files report a size of 0 and are read in growing steps.
TEST(PosixFsTest, FileThatReportsNoSizeIsReadToItsEnd) {
  std::string buffer(5, 'x');
  const auto status = read_file_prefix("/proc/self/status", 1 << 20, buffer);
  ASSERT_OK(status);
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_NE(status->find("\nVmRSS:"), std::string_view::npos);
  const auto prefix = read_file_prefix("/proc/self/status", 3, buffer);
  ASSERT_OK(prefix);
  EXPECT_EQ(*prefix, "Nam");
}

// The scan brings in more readers on the first file the kernel has to look
// up on a disk; a name never looked up stands in for that here.
TEST(PosixFsTest, ReadFilePrefixTellsWhetherThePathCameFromTheCaches) {
  TempDir dir;
  dir.write("seen.json", "{}");
  std::string buffer;
  bool from_caches = false;
  ASSERT_OK(read_file_prefix(dir / "seen.json", 16, buffer, &from_caches));
  if (!from_caches) GTEST_SKIP() << "this kernel cannot resolve a path from its caches alone";

  struct Case {
    const char* name;
    bool from_caches;
    bool found;
  };
  // In order: the first look for "never" finds nothing cached, the second
  // finds its absence cached.
  const Case cases[] = {
      {"seen.json", true, true}, {"never.json", false, false}, {"never.json", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    from_caches = !c.from_caches;
    const auto read = read_file_prefix(dir / c.name, 16, buffer, &from_caches);
    EXPECT_EQ(read.has_value(), c.found);
    EXPECT_EQ(from_caches, c.from_caches);
  }
}

// What may be read without waiting for a disk: a cached file in a folder on
// a local file system. (A link out of the folder's mount is shown left alone
// in tests/fuse, on a mount that stops answering.)
TEST(PosixFsTest, ReadsFromTheCachesAloneOnlyWhatCannotWait) {
  if (!can_read_from_caches_alone()) GTEST_SKIP() << "no reads from the caches alone here";
  TempDir dir;
  dir.write("pkg/manifest.json", "{\"a\":1}");
  std::string buffer;
  ASSERT_OK(read_file_prefix(dir / "pkg/manifest.json", 16, buffer));  // now cached
  OpenFolder folder(dir.path());
  const auto first = folder.read_cached_file_prefix("pkg/manifest.json", 16, buffer);
  if (!first) GTEST_SKIP() << dir.path() << " is not on a file system read this way here";
  ASSERT_OK(*first);
  EXPECT_EQ(**first, "{\"a\":1}");

  // The lookup of a name never seen may need the disk; once it was looked
  // up, its absence is an answer like any other.
  EXPECT_FALSE(folder.read_cached_file_prefix("never.json", 16, buffer).has_value());
  ASSERT_FALSE(read_file_prefix(dir / "never.json", 16, buffer).has_value());
  const auto absent = folder.read_cached_file_prefix("never.json", 16, buffer);
  ASSERT_TRUE(absent.has_value());
  ASSERT_FALSE(absent->has_value());
  EXPECT_EQ(absent->error().code, ENOENT);

  // A FIFO is left to the usual read, which refuses it without blocking.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_FALSE(read_file_prefix(dir / "fifo", 16, buffer).has_value());
  EXPECT_FALSE(folder.read_cached_file_prefix("fifo", 16, buffer).has_value());
}

TEST(PosixFsTest, NamesThatAreNotUtf8StayExactAndDisplayWithReplacement) {
  TempDir dir;
  const std::string name = "caf\xE9";  // Latin-1 e-acute
  dir.make_dir(name);
  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0].name, name);
  EXPECT_TRUE(is_existing_directory(dir / name));
  EXPECT_EQ(path_to_text(name), "caf\xEF\xBF\xBD");
}

TEST(PosixFsTest, ListingJudgesLinksByTheirTargetAndDropsDanglingOnes) {
  TempDir dir;
  dir.make_dir("real");
  dir.write("file", "x");
  ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "to-dir").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "to-file").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "gone").c_str(), (dir / "dangling").c_str()), 0);
  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  std::map<std::string, bool> seen;
  for (const auto& entry : *listing) seen[entry.name] = entry.is_directory;
  EXPECT_EQ(seen, (std::map<std::string, bool>{
                      {"real", true}, {"file", false}, {"to-dir", true}, {"to-file", false}}));
}

TEST(PosixFsTest, AtomicWriteKeepsModeAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string file = dir / "list.txt";
  dir.write("list.txt", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_OK(write_file_atomically(file, "new"));
  auto content = read_file(file);
  ASSERT_OK(content);
  EXPECT_EQ(*content, "new");
  struct stat info;
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  EXPECT_EQ(listing->size(), 1u);
}

TEST(PosixFsTest, AtomicWriteRefusesAReadOnlyFileForAnOrdinaryUser) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  TempDir dir;
  const std::string file = dir / "list.txt";
  dir.write("list.txt", "old");
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  const auto written = write_file_atomically(file, "new");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, EACCES);
  EXPECT_EQ(*read_file(file), "old");
}

TEST(PosixFsTest, ConfigFolderFollowsXdgThenHome) {
  using korvane::testing::ScopedEnvironment;
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(known_config_folder(), "/x/config");
  }
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnvironment home("HOME", "/home/u");
    EXPECT_EQ(known_config_folder(), "/home/u/.config");
  }
  {
    ScopedEnvironment xdg("XDG_CONFIG_HOME", "relative");  // not absolute: ignored
    ScopedEnvironment home("HOME", std::nullopt);
    EXPECT_EQ(known_config_folder(), std::nullopt);
  }
}

TEST(PosixFsTest, EnvironmentValueThatIsNotUtf8CountsAsUnset) {
  korvane::testing::ScopedEnvironment bad("KORVANE_TEST_VAR", "a\xFF");
  EXPECT_EQ(environment_variable("KORVANE_TEST_VAR"), std::nullopt);
  korvane::testing::ScopedEnvironment good("KORVANE_TEST_VAR", "D:\\MSFS");
  EXPECT_EQ(environment_variable("KORVANE_TEST_VAR"), "D:\\MSFS");
}

TEST(PosixFsTest, SystemErrorTextEndsWithTheCode) {
  EXPECT_EQ(system_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvane::platform
