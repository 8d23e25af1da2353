#include "folders/folder_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "folders/folder_test_fixture.h"

namespace korvane {
namespace {

using testing::FolderRegistryTest;

struct LabelCase {
  const char* path;
  PathStyle style;
  const char* label;
};

TEST(CustomFolderLabel, IsTheLastNameOrTheWholePath) {
  constexpr auto win = PathStyle::windows;
  constexpr auto posix = PathStyle::posix;
  const LabelCase cases[] = {
      {R"(D:\Addons)", win, "Addons"},
      {R"(D:\Addons\)", win, "Addons"},
      {R"(D:\Addons\.)", win, "Addons"},
      {R"(D:/Mods/Addons//)", win, "Addons"},
      {R"(D:\Addons\..)", win, R"(D:\Addons\..)"},
      {R"(D:\)", win, R"(D:\)"},
      {R"(D:)", win, R"(D:)"},
      {R"(\\server\share)", win, R"(\\server\share)"},
      {R"(\\server\share\)", win, R"(\\server\share\)"},
      {R"(\\server\share\Mods)", win, "Mods"},
      {R"(\\?\C:\Mods)", win, "Mods"},
      {R"(\)", win, R"(\)"},
      {"#Addons", win, "#Addons"},
      {R"(relative\Mods)", win, "Mods"},
      {".", win, "."},
      {"/x/Addons", posix, "Addons"},
      {"/x/Addons/", posix, "Addons"},
      {"/x/Addons/.", posix, "Addons"},
      {"/x/..", posix, "/x/.."},
      {"/", posix, "/"},
      {"//", posix, "//"},
      {"./", posix, "./"},
      {"#Addons", posix, "#Addons"},
      {R"(D:\Addons)", posix, R"(D:\Addons)"},  // one name on POSIX
  };
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.style == win ? " (windows)" : " (posix)"));
    EXPECT_EQ(custom_folder_label(c.path, c.style), c.label);
  }
}

using FolderListTest = FolderRegistryTest;

std::string with_trailing_separator(std::string path) {
  return path + (native_path_style == PathStyle::windows ? "\\" : "/");
}

TEST_F(FolderListTest, NothingFoundAndNoFileGivesEmptyListAndCreatesNothing) {
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(exists(*config));
}

TEST_F(FolderListTest, CustomFoldersInFileOrderEachOnceWithExistsTestedNow) {
  dir.make_dir("present");
  dir.write("plain.txt", "not a folder");
  write_folders_txt("\r\n  " + dir / "present" + "\t\r\n" +            //
                    with_trailing_separator(dir / "present") + "\n" +  // same folder
                    dir / "gone" + "\n" +                              //
                    dir / "plain.txt" + "\n" +                         //
                    "#Addons\n" +                                      //
                    dir / "Old" + "\n" + dir / "old" + "\n");          // missing: as written
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  const std::vector<FolderEntry> expected = {
      {"present", dir / "present", true, true},
      {"gone", dir / "gone", true, false},
      {"plain.txt", dir / "plain.txt", true, false},
      {"#Addons", "#Addons", true, false},
      {"Old", dir / "Old", true, false},
      {"old", dir / "old", true, false},
  };
  EXPECT_EQ(*list, expected);
}

TEST_F(FolderListTest, OtherLetterCaseIsTheSameFolderOnlyOnWindows) {
  dir.make_dir("Addons");
  std::string other_case = dir / "addons";
  if (native_path_style == PathStyle::windows) {
    std::replace(other_case.begin(), other_case.end(), '\\', '/');
    other_case += '/';
  }
  write_folders_txt(dir / "Addons" + "\n" + other_case);
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  if (native_path_style == PathStyle::windows) {
    EXPECT_EQ(*list, (std::vector<FolderEntry>{{"Addons", dir / "Addons", true, true}}));
  } else {
    EXPECT_EQ(*list, (std::vector<FolderEntry>{{"Addons", dir / "Addons", true, true},
                                               {"addons", dir / "addons", true, false}}));
  }
}

TEST_F(FolderListTest, LinksAreJudgedByWhatTheyLeadTo) {
  namespace fs = std::filesystem;
  dir.make_dir("target");
  std::error_code error;
  fs::create_directory_symlink(fs::u8path(dir / "target"), fs::u8path(dir / "live"), error);
  fs::create_directory_symlink(fs::u8path(dir / "removed"), fs::u8path(dir / "dangling"), error);
  if (error || !fs::is_symlink(fs::u8path(dir / "live"))) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  write_folders_txt(dir / "live" + "\n" + dir / "dangling");
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"live", dir / "live", true, true},
                                             {"dangling", dir / "dangling", true, false}}));
}

TEST_F(FolderListTest, DetectedFolderComesFirstAndHidesTheSameCustomFolder) {
  const std::string community =
      join_path(dir / "roaming", "Microsoft Flight Simulator/Packages/Community");
  dir.make_dir("roaming/Microsoft Flight Simulator/Packages/Community");
  dir.make_dir("mine");
  write_folders_txt(dir / "mine" + "\n" + with_trailing_separator(dir / "roaming") +
                    "Microsoft Flight Simulator/Packages/Community/");
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"MSFS 2020", community, false, true},
                                             {"mine", dir / "mine", true, true}}));
}

TEST_F(FolderListTest, UnresolvableConfigFolderFailsTheWholeList) {
  dir.make_dir("roaming/Microsoft Flight Simulator/Packages/Community");
  config.reset();
  auto list = build_folder_list(app);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "unknown path");
}

}  // namespace
}  // namespace korvane
