/*
 * Checks parse_drive_path on text alone, with no prefix or folder on disk, by comparing the letter
 * and names it gives with a table.
 */
#include "simulators/wine_path.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(ParseDrivePath, TakesAbsolutePathsOnALetteredDriveOnly) {
  struct Case {
    std::string_view path;
    std::optional<DrivePath> expected;
  };
  // Accepted forms come first, then refused ones. `E:\` is accepted with an empty list of names,
  // while `C:` is refused because it has no separator.
  const Case cases[] = {
      {R"(C:\users\steamuser\AppData)", DrivePath{'c', {"users", "steamuser", "AppData"}}},
      {"Z:/home/u/MSFS/", DrivePath{'z', {"home", "u", "MSFS"}}},
      {R"(d:\\a\.\b\)", DrivePath{'d', {"a", "b"}}},
      {R"(C:\a\..\b\c\..)", DrivePath{'c', {"b"}}},
      {R"(C:\..\..\x)", DrivePath{'c', {"x"}}},  // never above the root
      {R"(E:\)", DrivePath{'e', {}}},
      {R"(C:\Jeux\Modèles)", DrivePath{'c', {"Jeux", "Modèles"}}},
      {R"(\\server\share\MSFS)", std::nullopt},
      {R"(\\?\C:\MSFS)", std::nullopt},
      {R"(\\.\C:\MSFS)", std::nullopt},
      {R"(C:MSFS)", std::nullopt},  // relative to C:'s current folder
      {"C:", std::nullopt},
      {R"(\MSFS)", std::nullopt},
      {"MSFS", std::nullopt},
      {"1:\\x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases share one expectation, so the trace tells which path failed.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parse_drive_path(c.path), c.expected);
  }
}

}  // namespace
}  // namespace korvane
