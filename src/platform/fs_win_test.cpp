// Windows-only behaviour of the platform layer: final path forms, Win32 error
// codes, sharing, links and drive roots. Run under Wine; the cases Wine cannot
// reproduce skip there and run on Windows itself.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <thread>

#include "platform/fs.h"
#include "testing/test_support.h"
#include "testing/wine_support_win.h"

namespace korvane::platform {
namespace {

using korvane::testing::running_under_wine;
using korvane::testing::ScopedEnvironment;
using korvane::testing::TempDir;

std::wstring wide(const std::string& utf8) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

// Opens `file` as another program would while we work on it: sharing
// everything, so only Windows' own rules can get in the way.
HANDLE open_as_another_program(const std::string& file, DWORD access) {
  return ::CreateFileW(wide(file).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string without_verbatim_prefix(std::string path) {
  if (path.rfind("\\\\?\\", 0) == 0) path.erase(0, 4);
  return path;
}

std::string transformed(std::string text, int (*change)(int)) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [&](char c) { return static_cast<char>(change(static_cast<unsigned char>(c))); });
  return text;
}

// A drive letter that names nothing on this system.
std::optional<char> unused_drive_letter() {
  const DWORD drives = ::GetLogicalDrives();
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if (!(drives & (1u << (letter - 'A')))) return letter;
  }
  return std::nullopt;
}

int error_code(const auto& result) { return result.has_value() ? 0 : result.error().code; }

TEST(WinFsTest, FinalPathIsOneFormForEverySpelling) {
  TempDir dir;
  dir.make_dir("MixedCase\\Inner");
  auto expected = final_path(dir / "MixedCase");
  ASSERT_OK(expected);
  ASSERT_EQ(expected->rfind("\\\\?\\", 0), 0u) << *expected;
  // The stored letter case, whatever case the question used.
  EXPECT_EQ(expected->substr(expected->size() - 10), "\\MixedCase");

  const std::string base = without_verbatim_prefix(dir.path()) + "\\MixedCase";
  std::string slashes = base;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string lower_drive = base;
  lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower_drive[0])));
  const std::string spellings[] = {
      base,
      transformed(base, std::tolower),
      transformed(base, std::toupper),
      lower_drive,
      slashes,
      base + "\\",
      base + "\\Inner\\..",
      base + "\\.\\",
      "\\\\?\\" + base,
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling);
    auto resolved = final_path(spelling);
    ASSERT_OK(resolved);
    EXPECT_EQ(*resolved, *expected);
  }
}

TEST(WinFsTest, FinalPathOfADriveRoot) {
  for (const char* root : {"C:\\", "c:\\", "C:/"}) {
    SCOPED_TRACE(root);
    auto resolved = final_path(root);
    ASSERT_OK(resolved);
    EXPECT_EQ(*resolved, "\\\\?\\C:\\");
  }
}

TEST(WinFsTest, Win32ErrorCodes) {
  TempDir dir;
  dir.write("file.txt", "x");
  const auto free_letter = unused_drive_letter();
  ASSERT_TRUE(free_letter.has_value());
  const std::string missing_drive = std::string(1, *free_letter) + ":\\Community";
  struct Case {
    const char* what;
    int actual;
    int expected;
  };
  const Case cases[] = {
      {"list on missing drive", error_code(list_directory(missing_drive)), ERROR_PATH_NOT_FOUND},
      {"invalid name", error_code(final_path(dir / "a<b")), ERROR_INVALID_NAME},
      {"invalid name, reading", error_code(read_file(dir / "a|b")), ERROR_INVALID_NAME},
      {"not WTF-8", error_code(read_file(dir / "\xFF")), ERROR_INVALID_NAME},
      {"embedded NUL", error_code(read_file(dir / std::string("a\0b", 3))), ERROR_INVALID_NAME},
      {"file in the way", error_code(create_directories(dir / "file.txt\\sub")),
       ERROR_ALREADY_EXISTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.actual, c.expected);
  }
  // No message exists for a code with the customer bit set.
  EXPECT_EQ(system_error_text(0x20001234), "Unknown error (os error 536875572)");
}

TEST(WinFsTest, ReadOnlyTargetIsRefusedAndKept) {
  // Windows refuses the rename itself; Wine would allow it, the layer must not.
  TempDir dir;
  const std::string file = dir / "folders.txt";
  dir.write("folders.txt", "old");
  ASSERT_TRUE(::SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_READONLY));
  const auto written = write_file_atomically(file, "new");
  ::SetFileAttributesW(wide(file).c_str(), FILE_ATTRIBUTE_NORMAL);  // so the fixture can delete it
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().code, ERROR_ACCESS_DENIED);
  EXPECT_EQ(*read_file(file), "old");
  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  EXPECT_EQ(listing->size(), 1u) << "temporary file left behind";
}

TEST(WinFsTest, ReadsAFileThatAnotherProgramHasOpenForWriting) {
  TempDir dir;
  const std::string file = dir / "manifest.json";
  dir.write("manifest.json", "{}");
  HANDLE writer = open_as_another_program(file, GENERIC_WRITE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  auto whole = read_file(file);
  auto prefix = read_file_prefix(file, 1);
  ::CloseHandle(writer);
  ASSERT_OK(whole);
  EXPECT_EQ(*whole, "{}");
  ASSERT_OK(prefix);
  EXPECT_EQ(*prefix, "{");
}

TEST(WinFsTest, AtomicWriteWaitsForAReaderToLetGo) {
  // Windows refuses to rename over a file that is open, even with delete
  // sharing; a reader holding folders.txt for a moment must not fail a write.
  TempDir dir;
  const std::string file = dir / "folders.txt";
  dir.write("folders.txt", "old");
  HANDLE reader = open_as_another_program(file, GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Result<void> written = system_failure(0);
  std::thread writer([&] { written = write_file_atomically(file, "new"); });
  ::Sleep(100);
  ::CloseHandle(reader);
  writer.join();
  ASSERT_OK(written);
  EXPECT_EQ(*read_file(file), "new");
}

TEST(WinFsTest, ReadFilePrefixRefusesDevicesAndPipesWithoutBlocking) {
  // A server pipe with no data: reading it as a file would wait for ever.
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\korvane-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE server = ::CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string pipe_path(pipe_name.begin(), pipe_name.end());
  const auto from_pipe = read_file_prefix(pipe_path, 16);
  ::CloseHandle(server);
  EXPECT_FALSE(from_pipe.has_value());
  EXPECT_FALSE(read_file_prefix("NUL", 16).has_value());
}

TEST(WinFsTest, EnvironmentValueWithAnUnpairedSurrogateCountsAsUnset) {
  {
    ScopedEnvironment lone("KORVANE_FS_TEST", "C:\\a\xED\xA0\x80");  // lone U+D800
    EXPECT_EQ(environment_variable("KORVANE_FS_TEST"), std::nullopt);
  }
  ScopedEnvironment paired("KORVANE_FS_TEST", "C:\\\xF0\x9F\x9B\xA9");  // a valid pair
  EXPECT_EQ(environment_variable("KORVANE_FS_TEST"), "C:\\\xF0\x9F\x9B\xA9");
}

TEST(WinFsTest, ConfigFolderIsRoamingAppData) {
  const auto folder = known_config_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(is_existing_directory(*folder)) << *folder;
  // Absolute, with a drive: the store joins its own names to it.
  ASSERT_GE(folder->size(), 3u);
  EXPECT_EQ(folder->substr(1, 2), ":\\") << *folder;
}

TEST(WinFsTest, LinksAreFollowedAndDanglingOnesDropped) {
  TempDir dir;
  dir.write("target\\manifest.json", "{\"title\":\"x\"}");
  if (!korvane::testing::make_symbolic_link(dir / "target", dir / "link") ||
      !korvane::testing::make_symbolic_link(dir / "gone", dir / "dangling"))
    GTEST_SKIP() << "this system cannot make symbolic links";

  auto through_link = final_path(dir / "link");
  ASSERT_OK(through_link);
  EXPECT_EQ(*through_link, *final_path(dir / "target"));
  EXPECT_TRUE(is_existing_directory(dir / "link"));
  EXPECT_FALSE(is_existing_directory(dir / "dangling"));
  EXPECT_EQ(*read_file(dir / "link\\manifest.json"), "{\"title\":\"x\"}");

  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  std::map<std::string, bool> seen;
  for (const auto& entry : *listing) seen[entry.name] = entry.is_directory;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{"target", true}, {"link", true}}));
}

TEST(WinFsTest, EmptyDriveRootListsAsEmpty) {
  // Under Wine a drive letter is a link in the prefix's dosdevices folder;
  // Windows itself has no unprivileged way to make such a drive.
  const auto prefix = korvane::testing::wine::prefix();
  if (!prefix) GTEST_SKIP() << "needs the Wine prefix (KORVANE_WINE_UNIX_PREFIX)";
  TempDir dir;
  dir.make_dir("empty-drive");
  const auto letter = unused_drive_letter();
  ASSERT_TRUE(letter.has_value());
  const auto target = korvane::testing::wine::unix_path(dir / "empty-drive");
  ASSERT_TRUE(target.has_value());
  const std::string device =
      *prefix + "/dosdevices/" + static_cast<char>(std::tolower(*letter)) + ":";
  ASSERT_EQ(korvane::testing::wine::run_linux_program("/bin/ln", {"-s", *target, device}), 0);

  const std::string root = std::string(1, *letter) + ":\\";
  const auto listing = list_directory(root);
  const bool exists = is_existing_directory(root);
  korvane::testing::wine::run_linux_program("/bin/rm", {"-f", device});

  ASSERT_OK(listing);
  EXPECT_TRUE(listing->empty());
  EXPECT_TRUE(exists);
}

TEST(WinFsTest, NamesWithAnUnpairedSurrogateRoundTrip) {
  if (running_under_wine()) GTEST_SKIP() << "Wine cannot store unpaired surrogates in names";
  TempDir dir;
  const std::wstring name = {L'x', static_cast<wchar_t>(0xD800)};
  ASSERT_TRUE(::CreateDirectoryW((wide(dir.path()) + L"\\" + name).c_str(), nullptr));
  auto listing = list_directory(dir.path());
  ASSERT_OK(listing);
  ASSERT_EQ(listing->size(), 1u);
  EXPECT_EQ((*listing)[0].name, "x\xED\xA0\x80");
  EXPECT_TRUE(is_existing_directory(dir / (*listing)[0].name));
  EXPECT_EQ(path_to_text((*listing)[0].name), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace korvane::platform
