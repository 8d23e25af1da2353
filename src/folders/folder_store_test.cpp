/*
 * Checks where folders.txt lies, how its text is split into entries, how failed reads are
 * classified and what bytes a write leaves behind. The fixture's "config" value stands for the
 * folder that the handle resolves to; tests reset or redirect it to reach the failure paths. Reads
 * and writes use real files, so several tests also check that nothing was created or damaged on
 * the side.
 */
#include "folders/folder_store.h"

#include <gtest/gtest.h>

#include "core/app_identity.h"
#include "folders/config_location.h"
#include "folders/folder_test_fixture.h"

namespace korvane {
namespace {

using testing::FolderRegistryTest;

using StoreTest = FolderRegistryTest;

TEST_F(StoreTest, FileLiesInTheConfigFolderOrIsUnknown) {
  auto file = folders_file_path(app);
  ASSERT_OK(file);
  EXPECT_EQ(*file, join_path(dir / "config", "folders.txt"));
  EXPECT_FALSE(exists(dir / "config"));  // resolving creates nothing

  config.reset();
  auto unresolved = folders_file_path(app);
  ASSERT_FALSE(unresolved.has_value());
  EXPECT_EQ(unresolved.error(), "unknown path");

  // A default-built handle has no lookup to call, which must give the error and not a crash.
  const AppHandle without_facility;
  ASSERT_FALSE(folders_file_path(without_facility).has_value());
  EXPECT_EQ(folders_file_path(without_facility).error(), "unknown path");
}

TEST(ConfigLocation, IsTheSettingsFolderJoinedWithTheIdentifier) {
  if (native_path_style == PathStyle::posix) {
    // The trailing slash in the value must not be doubled in the joined path.
    testing::ScopedEnvironment xdg("XDG_CONFIG_HOME", "/somewhere/config/");
    EXPECT_EQ(application_config_folder(), "/somewhere/config/com.tessaline.korvane.agent");
    // Overrides the same variable a second time within the scope. With HOME unset as well there is
    // nothing left to build the path from, so the result is empty and not a relative path.
    testing::ScopedEnvironment no_xdg("XDG_CONFIG_HOME", std::nullopt);
    testing::ScopedEnvironment no_home("HOME", std::nullopt);
    EXPECT_EQ(application_config_folder(), std::nullopt);
  } else {
    const auto folder = application_config_folder();
    ASSERT_TRUE(folder.has_value());
    // The part before the identifier depends on the user's account, so just the ending is
    // compared.
    EXPECT_TRUE(folder->ends_with("\\com.tessaline.korvane.agent")) << *folder;
  }
}

struct ParseCase {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

// Only a line feed separates entries; a CR or tab is dropped at the ends of a line but kept inside
// it. A leading "#" is part of a name, not a comment mark. Repeated lines survive, because finding
// duplicates is left to the listing.
TEST(ParseCustomFolders, SplitsTrimsAndSkipsEmptyLines) {
  const ParseCase cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\n \r\n\t\n", {}},
      {"no final line feed", "/a\n/b", {"/a", "/b"}},
      {"CRLF, blank lines, blanks and tabs", "  D:\\A \r\n\r\n\tD:\\B\t\r\n", {"D:\\A", "D:\\B"}},
      {"Unicode white space at the ends",
       "\xC2\xA0/a\xE3\x80\x80\n\xE2\x80\xA8/b\xC2\x85",
       {"/a", "/b"}},
      {"CR and tab inside a line stay", "/a\rb\n/c\td", {"/a\rb", "/c\td"}},
      {"no comments", "#Addons\n# x", {"#Addons", "# x"}},
      {"duplicates kept", "/a\n/a", {"/a", "/a"}},
      {"lone CR is no line break", "/a\r/b", {"/a\r/b"}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_custom_folders(c.text), c.expected);
  }
}

TEST_F(StoreTest, MissingFileReadsEmptyAndCreatesNothing) {
  EXPECT_TRUE(read_custom_folders(folders_txt()).empty());
  EXPECT_EQ(load_custom_folders(folders_txt()).state, FolderFileState::missing);
  EXPECT_FALSE(exists(*config));
}

// One invalid byte discards the whole file: in the code page row the valid second line "/b" is not
// returned either. An empty file, by contrast, is a readable list without entries.
TEST_F(StoreTest, UnreadableContentReadsEmptyButIsToldApartFromMissing) {
  struct Case {
    const char* name;
    std::string bytes;
    FolderFileState state;
    std::vector<std::string> folders;
  };
  // The UTF-16 bytes need an explicit length, as the text contains NULs and would otherwise be cut
  // after three bytes.
  const Case cases[] = {
      {"valid UTF-8", "/a\r\n/b", FolderFileState::readable, {"/a", "/b"}},
      {"empty", "", FolderFileState::readable, {}},
      {"legacy code page", "D:\\Caf\xE9\n/b", FolderFileState::unreadable, {}},
      {"UTF-16", std::string("\xFF\xFE/\0a\0", 6), FolderFileState::unreadable, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_folders_txt(c.bytes);
    const CustomFolderFile read = load_custom_folders(folders_txt());
    EXPECT_EQ(read.state, c.state);
    EXPECT_EQ(read.folders, c.folders);
    EXPECT_EQ(read_custom_folders(folders_txt()), c.folders);
  }
}

// Here the read itself fails while the path still resolves, which reaches the other way to
// "unreadable" than the invalid bytes above.
TEST_F(StoreTest, FolderInPlaceOfTheFileIsUnreadable) {
  dir.make_dir("config/folders.txt");
  EXPECT_EQ(load_custom_folders(folders_txt()).state, FolderFileState::unreadable);
  EXPECT_TRUE(read_custom_folders(folders_txt()).empty());
}

TEST_F(StoreTest, WriteCreatesFoldersAndJoinsWithSingleLineFeeds) {
  // Three nested folders are missing at this point, so the write has to create the whole chain.
  config = dir / "deep";
  config = join_path(join_path(*config, "er"), "config");
  ASSERT_OK(write_custom_folders(folders_txt(), {"/a", "D:\\Caf\xC3\xA9", "#Addons"}));
  EXPECT_EQ(bytes_of(folders_txt()), "/a\nD:\\Caf\xC3\xA9\n#Addons");

  // A shorter list must replace the old content completely, with no tail of it left.
  ASSERT_OK(write_custom_folders(folders_txt(), {"/only"}));
  EXPECT_EQ(bytes_of(folders_txt()), "/only");

  ASSERT_OK(write_custom_folders(folders_txt(), {}));
  EXPECT_EQ(bytes_of(folders_txt()), "");
  EXPECT_EQ(read_custom_folders(folders_txt()), std::vector<std::string>{});
}

// A regular file stands where a parent folder is needed, so creating the folders fails and the
// write returns that error before any text is written. The blocking file must come through
// unchanged.
TEST_F(StoreTest, WriteFailsWhenTheFolderCannotBeMade) {
  dir.write("blocker", "a file where a folder should be");
  config = join_path(dir / "blocker", "config");
  const auto written = write_custom_folders(folders_txt(), {"/a"});
  ASSERT_FALSE(written.has_value());
  EXPECT_NE(written.error().code, 0);
  EXPECT_EQ(bytes_of(dir / "blocker"), "a file where a folder should be");
}

}  // namespace
}  // namespace korvane
