#include "folders/folder_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "folders/folder_store.h"
#include "folders/folder_test_fixture.h"

namespace korvane {
namespace {

using testing::FolderRegistryTest;

std::vector<std::string> paths_of(const std::vector<FolderEntry>& list) {
  std::vector<std::string> paths;
  for (const FolderEntry& entry : list) paths.push_back(entry.path);
  return paths;
}

std::string with_trailing_separator(std::string path) {
  return path + (native_path_style == PathStyle::windows ? "\\" : "/");
}

TEST(CustomFolderList, AddRefusesTheSameFolderAndRemoveDropsEveryMatch) {
  testing::TempDir dir;
  dir.make_dir("A");
  std::vector<std::string> folders = {dir / "A", dir / "gone"};

  EXPECT_FALSE(add_custom_folder(folders, with_trailing_separator(dir / "A")));
  EXPECT_FALSE(add_custom_folder(folders, dir / "gone"));
  EXPECT_EQ(folders, (std::vector<std::string>{dir / "A", dir / "gone"}));
  EXPECT_TRUE(add_custom_folder(folders, dir / "B"));
  EXPECT_EQ(folders.back(), dir / "B");

  folders = {dir / "A", dir / "B", with_trailing_separator(dir / "A"), dir / "A" + "/."};
  remove_custom_folder(folders, dir / "A");
  EXPECT_EQ(folders, std::vector<std::string>{dir / "B"});
}

using AddFolderTest = FolderRegistryTest;

TEST_F(AddFolderTest, FirstAdditionCreatesFolderAndFileThenLinesFollowAfterOneLineFeed) {
  dir.make_dir("A");
  pick(dir / "A");
  auto first = add_folder(app);
  ASSERT_OK(first);
  EXPECT_EQ(*first, (std::vector<FolderEntry>{{"A", dir / "A", true, true}}));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A");

  pick(dir / "not yet there");  // the choice is not tested further
  auto second = add_folder(app);
  ASSERT_OK(second);
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A" + "\n" + dir / "not yet there");
  EXPECT_EQ(second->back(), (FolderEntry{"not yet there", dir / "not yet there", true, false}));
}

TEST_F(AddFolderTest, AdditionRewritesTheFileClean) {
  write_folders_txt("\r\n  " + dir / "A" + " \r\n\r\n\t" + dir / "B" + "\t\r\n\r\n");
  pick(dir / "C");
  ASSERT_OK(add_folder(app));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A" + "\n" + dir / "B" + "\n" + dir / "C");
}

TEST_F(AddFolderTest, TemporaryFilesOfKilledWritersAreCleanedUp) {
  write_folders_txt(dir / "A");
  dir.write("config/folders.txt.tmp-4242-0", "half a li");
  dir.write("config/other.tmp-1-1", "not ours");
  pick(dir / "B");
  ASSERT_OK(add_folder(app));
  EXPECT_FALSE(exists(join_path(*config, "folders.txt.tmp-4242-0")));
  EXPECT_TRUE(exists(join_path(*config, "other.tmp-1-1")));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A" + "\n" + dir / "B");
}

TEST_F(AddFolderTest, CancelAnswersTheCurrentListAndCreatesNothing) {
  picker.answer = PickCancelled{};
  auto list = add_folder(app);
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_FALSE(exists(*config));
}

TEST_F(AddFolderTest, PickingAFolderAlreadyListedWritesNothing) {
  dir.make_dir("A");
  const std::string original = dir / "A" + "\r\n\r\n";
  write_folders_txt(original);
  pick(with_trailing_separator(dir / "A"));
  auto list = add_folder(app);
  ASSERT_OK(list);
  EXPECT_EQ(paths_of(*list), std::vector<std::string>{dir / "A"});
  EXPECT_EQ(bytes_of(folders_txt()), original);
}

TEST_F(AddFolderTest, DetectedFolderIsAddedButListedOnceAsDetected) {
  dir.make_dir("roaming/Microsoft Flight Simulator/Packages/Community");
  const std::string community =
      join_path(dir / "roaming", "Microsoft Flight Simulator/Packages/Community");
  pick(community);
  auto list = add_folder(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"MSFS 2020", community, false, true}}));
  EXPECT_EQ(bytes_of(folders_txt()), community);
}

TEST_F(AddFolderTest, FileUrlsArePathsAndOtherUrlsAreRefused) {
  dir.make_dir("My Mods");
  std::string url_path = dir / "My%20Mods";
  if (native_path_style == PathStyle::windows) {
    std::replace(url_path.begin(), url_path.end(), '\\', '/');
    url_path = "/" + url_path;
  }
  picker.answer = PickedUrl{"file://" + url_path};
  auto list = add_folder(app);
  ASSERT_OK(list);
  EXPECT_EQ(*list, (std::vector<FolderEntry>{{"My Mods", dir / "My Mods", true, true}}));

  picker.answer = PickedUrl{"https://korvane.app/scan"};
  auto refused = add_folder(app);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "dossier choisi illisible : URL is not a valid path");
  EXPECT_EQ(bytes_of(folders_txt()), dir / "My Mods");
}

TEST_F(AddFolderTest, PathsThatFoldersTxtCannotHoldAreRefusedAndTheListKept) {
  pick(dir / "Kept");
  ASSERT_OK(add_folder(app));
  const std::string refusal =
      "dossier choisi non enregistrable : le chemin contient un saut de ligne ou commence ou finit "
      "par un blanc";
  // Each would come back from folders.txt as another path, or as two.
  for (const std::string& path : {dir / "two\nlines", dir / "trailing ", dir / "tab\t",
                                  dir / "no-break\u00A0", dir / "cr\r", std::string(" lead")}) {
    SCOPED_TRACE(path);
    pick(path);
    auto refused = add_folder(app);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), refusal);
    EXPECT_EQ(bytes_of(folders_txt()), dir / "Kept");
  }
  // Blanks inside the path read back as written.
  pick(dir / " inner name");
  ASSERT_OK(add_folder(app));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "Kept" + "\n" + dir / " inner name");
}

TEST_F(AddFolderTest, UnresolvableConfigFolderIsWordedByStep) {
  config.reset();
  pick(dir / "A");
  auto picked = add_folder(app);
  ASSERT_FALSE(picked.has_value());
  EXPECT_EQ(picked.error(), "dossier de configuration : unknown path");

  picker.answer = PickCancelled{};
  auto cancelled = add_folder(app);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "unknown path");
}

// "<system message> (os error N)" with a code; the words depend on the system.
void expect_write_error(const std::string& error, const std::string& path) {
  const std::string prefix = "écriture de " + path + " : ";
  EXPECT_TRUE(error.starts_with(prefix)) << error;
  EXPECT_NE(error.find(" (os error "), std::string::npos) << error;
  EXPECT_TRUE(error.ends_with(")")) << error;
}

TEST_F(AddFolderTest, ConfigFolderThatCannotBeMadeFailsWithTheFilePath) {
  dir.write("blocker", "x");
  config = join_path(dir / "blocker", "config");
  pick(dir / "A");
  auto list = add_folder(app);
  ASSERT_FALSE(list.has_value());
  expect_write_error(list.error(), folders_txt());
}

// Keeps what could not be read, then writes the new list.
TEST_F(AddFolderTest, UnreadableFileIsBackedUpUnderAFreshName) {
  struct Case {
    std::vector<const char*> older_backups;
    const char* new_backup;
  };
  const Case cases[] = {
      {{}, "folders.txt.bak"},
      {{"folders.txt.bak"}, "folders.txt.bak-2"},
      {{"folders.txt.bak", "folders.txt.bak-2"}, "folders.txt.bak-3"},
  };
  const std::string legacy = "D:\\Caf\xE9\r\nE:\\Mods";  // a single-byte code page
  for (const Case& c : cases) {
    SCOPED_TRACE(c.new_backup);
    std::filesystem::remove_all(std::filesystem::u8path(*config));
    write_folders_txt(legacy);
    for (const char* older : c.older_backups) dir.write(std::string("config/") + older, older);

    pick(dir / "A");
    auto list = add_folder(app);
    ASSERT_OK(list);
    EXPECT_EQ(paths_of(*list), std::vector<std::string>{dir / "A"});
    EXPECT_EQ(bytes_of(folders_txt()), dir / "A");
    EXPECT_EQ(bytes_of(join_path(*config, c.new_backup)), legacy);
    for (const char* older : c.older_backups) {
      EXPECT_EQ(bytes_of(join_path(*config, older)), older);
    }
  }
}

TEST_F(AddFolderTest, FailedBackupFailsTheAdditionAndWritesNothing) {
  dir.make_dir("config/folders.txt");  // cannot be read, nor copied
  pick(dir / "A");
  auto list = add_folder(app);
  ASSERT_FALSE(list.has_value());
  expect_write_error(list.error(), folders_txt() + ".bak");
  EXPECT_FALSE(exists(folders_txt() + ".bak"));
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(folders_txt())));
}

void make_read_only(const std::string& file) {
  namespace fs = std::filesystem;
  fs::permissions(fs::u8path(file),
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// Whether this process may still write to a file made read-only: it may as
// root (and under Wine as root), where permission tests cannot show anything.
// Run them as an unprivileged user there.
bool ignores_read_only(const std::string& file) {
  std::ofstream probe(std::filesystem::u8path(file), std::ios::app);
  return probe.is_open();
}

int access_denied_code() { return native_path_style == PathStyle::windows ? 5 : EACCES; }

TEST_F(AddFolderTest, ReadOnlyFileFailsWithTheWriteErrorAndKeepsItsContent) {
  write_folders_txt(dir / "A");
  make_read_only(folders_txt());
  if (ignores_read_only(folders_txt())) {
    GTEST_SKIP() << "file permissions do not bind this process (root?)";
  }
  pick(dir / "B");
  auto list = add_folder(app);
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "écriture de " + folders_txt() + " : " +
                              platform::system_error_text(access_denied_code()));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A");
}

using RemoveFolderTest = FolderRegistryTest;

TEST_F(RemoveFolderTest, RemovingTheLastFolderLeavesAnEmptyFile) {
  write_folders_txt(dir / "A" + "\n");
  auto list = remove_folder(app, dir / "A");
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(bytes_of(folders_txt()), "");
}

TEST_F(RemoveFolderTest, PathNamingNoEntryRewritesNothing) {
  const std::string original = "\r\n " + dir / "A" + "\r\n\r\n";
  write_folders_txt(original);
  for (const std::string& path : {std::string(), dir / "B", dir / "A" + " "}) {
    SCOPED_TRACE("\"" + path + "\"");
    auto list = remove_folder(app, path);
    ASSERT_OK(list);
    EXPECT_EQ(paths_of(*list), std::vector<std::string>{dir / "A"});
    EXPECT_EQ(bytes_of(folders_txt()), original);
  }
}

TEST_F(RemoveFolderTest, RemovesEveryLineNamingAnExistingFolder) {
  dir.make_dir("Addons");
  std::string other_form = with_trailing_separator(dir / "Addons");
  if (native_path_style == PathStyle::windows) {
    std::transform(other_form.begin(), other_form.end(), other_form.begin(),
                   [](char c) { return c == '\\' ? '/' : static_cast<char>(std::tolower(c)); });
  }
  write_folders_txt(dir / "Addons" + "\n" + dir / "B" + "\n" + other_form);
  auto list = remove_folder(app, dir / "Addons");
  ASSERT_OK(list);
  EXPECT_EQ(paths_of(*list), std::vector<std::string>{dir / "B"});
  EXPECT_EQ(bytes_of(folders_txt()), dir / "B");
}

TEST_F(RemoveFolderTest, MissingFolderMatchesLinesWrittenTheSameWay) {
  // Compared as written: separators and a trailing one do not matter, case does.
  write_folders_txt(dir / "gone" + "\n" + with_trailing_separator(dir / "gone") + "\n" +
                    dir / "Gone");
  auto list = remove_folder(app, dir / "gone");
  ASSERT_OK(list);
  EXPECT_EQ(bytes_of(folders_txt()), dir / "Gone");
}

TEST_F(RemoveFolderTest, DetectedFolderStaysWhenItsCustomLineGoes) {
  dir.make_dir("roaming/Microsoft Flight Simulator/Packages/Community");
  const std::string community =
      join_path(dir / "roaming", "Microsoft Flight Simulator/Packages/Community");
  write_folders_txt(with_trailing_separator(community) + "\n" + dir / "B");
  auto list = remove_folder(app, community);
  ASSERT_OK(list);
  EXPECT_EQ(paths_of(*list), (std::vector<std::string>{community, dir / "B"}));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "B");
}

TEST_F(RemoveFolderTest, UnreadableFileFindsNothingAndWritesNothing) {
  const std::string legacy = "D:\\Caf\xE9\n" + dir / "A";
  write_folders_txt(legacy);
  auto list = remove_folder(app, dir / "A");
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
  EXPECT_EQ(bytes_of(folders_txt()), legacy);
  EXPECT_FALSE(exists(folders_txt() + ".bak"));
}

TEST_F(RemoveFolderTest, UnresolvableConfigFolderAnswersUnknownPath) {
  config.reset();
  auto list = remove_folder(app, dir / "A");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), "unknown path");
}

TEST_F(RemoveFolderTest, FailedWriteAnswersTheSystemTextAloneAndKeepsTheFile) {
  write_folders_txt(dir / "A" + "\n" + dir / "B");
  make_read_only(folders_txt());
  if (ignores_read_only(folders_txt())) {
    GTEST_SKIP() << "file permissions do not bind this process (root?)";
  }
  auto list = remove_folder(app, dir / "A");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error(), platform::system_error_text(access_denied_code()));
  EXPECT_EQ(bytes_of(folders_txt()), dir / "A" + "\n" + dir / "B");
}

using ConcurrentEditTest = FolderRegistryTest;

// An addition and a removal each read, change and rewrite the whole file; run
// side by side they must not undo each other's change.
TEST_F(ConcurrentEditTest, OverlappingAdditionsAndRemovalsLoseNothing) {
  constexpr int kRounds = 40;
  std::string original;
  std::vector<std::string> expected;
  for (int i = 0; i < kRounds; ++i) {
    original += dir / ("old-" + std::to_string(i)) + "\n";
    if (i % 2 == 1) expected.push_back(dir / ("old-" + std::to_string(i)));
  }
  write_folders_txt(original);

  std::vector<std::string> failures;
  std::mutex failures_mutex;
  auto note = [&](const Result<std::vector<FolderEntry>, std::string>& result) {
    if (result.has_value()) return;
    std::lock_guard guard(failures_mutex);
    failures.push_back(result.error());
  };
  std::thread adder([&] {
    testing::FakeFolderPicker own_picker;
    const AppHandle own_app{app.config_folder, &own_picker};
    for (int i = 0; i < kRounds; ++i) {
      own_picker.answer = PickedPath{dir / ("new-" + std::to_string(i))};
      note(add_folder(own_app));
    }
  });
  std::thread remover([&] {
    for (int i = 0; i < kRounds; i += 2)
      note(remove_folder(app, dir / ("old-" + std::to_string(i))));
  });
  adder.join();
  remover.join();

  EXPECT_EQ(failures, std::vector<std::string>{});
  for (int i = 0; i < kRounds; ++i) expected.push_back(dir / ("new-" + std::to_string(i)));
  EXPECT_EQ(read_custom_folders(folders_txt()), expected);
}

}  // namespace
}  // namespace korvane
