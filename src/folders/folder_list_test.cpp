/*
 * Checks how folder labels are derived and how the folder list is built, ordered and freed of
 * duplicates. The list tests lay out real folders, links and a folders.txt below the fixture's
 * directory, call build_folder_list and compare whole entries, so label, path, custom flag and
 * existence are checked together. The last test draws random lists of spellings and holds the
 * hashed duplicate check, the add and the remove to the slower pairwise same_folder rule, so the
 * three cannot drift apart unnoticed.
 */
#include "folders/folder_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "folders/folder_edit.h"
#include "folders/folder_test_fixture.h"
#include "simulators/same_folder.h"

namespace korvane {
namespace {

using testing::FolderRegistryTest;

// One path with the style to read it by. The style is passed explicitly, so Windows and POSIX rows
// both run on whichever platform builds the test.
struct LabelCase {
  const char* path;
  PathStyle style;
  const char* label;
};

// Trailing separators and "." do not hide the last name: D:\Addons\. still gives Addons. A final
// ".." names no folder by itself, so D:\Addons\.. comes back whole, as do drives, shares and
// roots. A separator at the end of such a path is kept too, since the fallback returns the text
// unchanged.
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

// Gives a second spelling of the same folder, for testing that duplicates are found by identity
// and not by comparing text.
std::string with_trailing_separator(std::string path) {
  return path + (native_path_style == PathStyle::windows ? "\\" : "/");
}

// Listing must stay a pure read: a missing folders.txt is an empty list and no error, and the
// config folder is still absent afterwards.
TEST_F(FolderListTest, NothingFoundAndNoFileGivesEmptyListAndCreatesNothing) {
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(exists(*config));
}

TEST_F(FolderListTest, CustomFoldersInFileOrderEachOnceWithExistsTestedNow) {
  dir.make_dir("present");
  dir.write("plain.txt", "not a folder");
  // The slash binds tighter than the plus, so each dir / name is a finished path before the text
  // is joined. The blank first line and the blanks around the first entry must vanish in parsing.
  write_folders_txt("\r\n  " + dir / "present" + "\t\r\n" +            //
                    with_trailing_separator(dir / "present") + "\n" +  // same folder
                    dir / "gone" + "\n" +                              //
                    dir / "plain.txt" + "\n" +                         //
                    "#Addons\n" +                                      //
                    dir / "Old" + "\n" + dir / "old" + "\n");          // missing: as written
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  // The fields are label, path, custom flag and existence. Seven entries go in and six come out,
  // because the second spelling of "present" is dropped. A plain file counts as not existing,
  // since the test is for a directory. "Old" and "old" both stay: with nothing on disk to resolve,
  // they are compared as written.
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
  // On Windows the second spelling differs in letter case, separators and a trailing slash at
  // once, and must still fold into the first.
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
    // Elsewhere "addons" is a separate folder that was never made, so it is listed with existence
    // false. In both branches the surviving entry keeps the spelling from the file.
    EXPECT_EQ(*list, (std::vector<FolderEntry>{{"Addons", dir / "Addons", true, true},
                                               {"addons", dir / "addons", true, false}}));
  }
}

// A link is listed under its own path and name, while its existence flag depends on the target:
// "live" leads to a real folder, "dangling" to one that was never made.
TEST_F(FolderListTest, LinksAreJudgedByWhatTheyLeadTo) {
  namespace fs = std::filesystem;
  dir.make_dir("target");
  std::error_code error;
  fs::create_directory_symlink(fs::u8path(dir / "target"), fs::u8path(dir / "live"), error);
  fs::create_directory_symlink(fs::u8path(dir / "removed"), fs::u8path(dir / "dangling"), error);
  // The second call overwrites the error of the first, so a failure to make "live" shows up only
  // through the is_symlink check.
  if (error || !fs::is_symlink(fs::u8path(dir / "live"))) {
    GTEST_SKIP() << "symbolic links cannot be made here";
  }
  write_folders_txt(dir / "live" + "\n" + dir / "dangling");
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"live", dir / "live", true, true},
                                             {"dangling", dir / "dangling", true, false}}));
}

// Detected folders enter the identity set before folders.txt is read. The custom line for the same
// folder is therefore the one dropped, although it is spelled with a trailing slash, and the entry
// keeps the detected label and a false custom flag.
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

// Four folders are found but three listed. The Community2024 below "local" is a real folder and
// gets its own entry; the one below "roaming" is a link to the Community beside it, so both
// resolve to one identity and the later is skipped.
TEST_F(FolderListTest, DefaultCommunity2024FoldersFollowTheirCommunityFolders) {
  const std::string store = join_path(
      dir / "local", "Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/Packages/Community");
  const std::string roaming =
      join_path(dir / "roaming", "Microsoft Flight Simulator 2024/Packages/");
  dir.make_dir("local/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/Packages/Community");
  dir.make_dir(
      "local/Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache/Packages/Community2024");
  dir.make_dir("roaming/Microsoft Flight Simulator 2024/Packages/Community");
  // Some users join the two folders: the link is the folder already listed.
  if (!testing::make_symbolic_link(roaming + "Community", roaming + "Community2024"))
    GTEST_SKIP() << "symbolic links cannot be made here";
  auto list = build_folder_list(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"MSFS 2024", store, false, true},
                                             {"MSFS 2024", store + "2024", false, true},
                                             {"MSFS 2024", roaming + "Community", false, true}}));
}

// A detected folder is on disk, yet the caller gets the error and no partial list: without a
// config folder the custom part cannot be known.
TEST_F(FolderListTest, UnresolvableConfigFolderFailsTheWholeList) {
  dir.make_dir("roaming/Microsoft Flight Simulator/Packages/Community");
  config.reset();
  auto list = build_folder_list(app);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "unknown path");
}

// The pairwise rule, as the listing and the edits once applied it: every
// path compared with every one kept before it.
std::vector<std::string> first_of_each_folder(const std::vector<std::string>& paths) {
  // The first spelling of a folder wins and input order is kept, which lets the result be compared
  // directly with the listed paths.
  std::vector<std::string> kept;
  for (const std::string& path : paths) {
    if (std::none_of(kept.begin(), kept.end(),
                     [&](const std::string& k) { return same_folder(k, path); }))
      kept.push_back(path);
  }
  return kept;
}

TEST_F(FolderListTest, HashedDuplicateCheckAgreesWithThePairwiseRule) {
  dir.make_dir("Addons");
  dir.make_dir("Mods/Deep");
  dir.write("file.txt", "");
  const char sep = native_path_style == PathStyle::windows ? '\\' : '/';
  // The spellings fall into a few groups: existing folders, a missing one, a plain file and bare
  // names, each varied by case, separators or dot segments where that matters. Which of them match
  // depends on the platform, so no expected grouping is written here; same_folder decides.
  std::vector<std::string> spellings = {
      dir / "Addons",
      dir / "Addons" + sep,
      dir / "Addons" + sep + sep + ".",
      dir / "ADDONS",
      dir / "addons",
      dir / "Mods" + sep + ".." + sep + "Addons",
      dir / "Mods/Deep",
      dir / "Mods" + sep + "." + sep + "Deep" + sep,
      dir / "mods/deep",
      dir / "Gone",
      dir / "Gone" + sep,
      dir / "gone",
      dir / "file.txt",
      "#Addons",
      "#addons",
  };
  // Where links cannot be made the test goes on with the fifteen plain spellings instead of
  // skipping.
  if (testing::make_symbolic_link(dir / "Addons", dir / "Link") &&
      testing::make_symbolic_link(dir / "Nowhere", dir / "Dead")) {
    spellings.insert(spellings.end(), {dir / "Link", dir / "Link" + sep, dir / "Dead"});
  }
  // A fixed seed makes each run draw the same lists, so a failing round can be repeated.
  std::mt19937 random(1216);
  for (int round = 0; round < 40; ++round) {
    std::vector<std::string> lines;
    // Draws 0 to 11 lines, with repeats allowed, so empty files and exact duplicates also occur.
    for (std::size_t n = random() % 12; n > 0; --n)
      lines.push_back(spellings[random() % spellings.size()]);
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    write_folders_txt(text);
    SCOPED_TRACE(text);

    auto list = build_folder_list(app);
    ASSERT_OK(list);
    std::vector<std::string> listed;
    // Entries carry the path as written in the file, not the resolved one, so they can be matched
    // against the raw lines. Nothing is set up for detection here, so the custom entries are
    // expected alone.
    for (const FolderEntry& entry : *list) listed.push_back(entry.path);
    EXPECT_EQ(listed, first_of_each_folder(lines));

    const std::string picked = spellings[random() % spellings.size()];
    SCOPED_TRACE(picked);
    // The edits change their list in place, so each works on a copy and "lines" stays the
    // reference. The picked spelling may or may not match a line already there.
    std::vector<std::string> added = lines;
    const bool appended = add_custom_folder(added, picked);
    EXPECT_EQ(appended, std::none_of(lines.begin(), lines.end(),
                                     [&](const auto& line) { return same_folder(line, picked); }));
    EXPECT_EQ(added.size(), lines.size() + (appended ? 1 : 0));

    std::vector<std::string> removed = lines, expected = lines;
    remove_custom_folder(removed, picked);
    // Removal must take out all spellings of the picked folder and not stop at the first: from
    // Addons, Gone, Addons/ with Addons picked, only Gone remains, and the order of the rest is
    // unchanged.
    std::erase_if(expected, [&](const auto& line) { return same_folder(line, picked); });
    EXPECT_EQ(removed, expected);
  }
}

}  // namespace
}  // namespace korvane
