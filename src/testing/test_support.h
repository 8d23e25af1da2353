#pragma once
// Helpers shared by the unit tests.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/result.h"
#include "platform/fs.h"

namespace korvane::testing {

/// Fails the test with the error's text when `result` holds an error.
#define ASSERT_OK(expr)                                                            \
  do {                                                                             \
    const auto& korvane_result_ = (expr);                                          \
    ASSERT_TRUE(korvane_result_.has_value())                                       \
        << #expr << ": " << ::korvane::testing::describe(korvane_result_.error()); \
  } while (0)

inline std::string describe(const SystemError& error) {
  return platform::system_error_text(error.code);
}
inline std::string describe(const std::string& error) { return error; }

/// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// The folder's native path.
  const std::string& path() const { return path_; }
  /// `path()` joined with `relative` by the platform's separator.
  std::string operator/(std::string_view relative) const;

  /// Writes a file (creating parent folders), failing the test on error.
  void write(std::string_view relative, std::string_view bytes) const;
  void make_dir(std::string_view relative) const;

 private:
  std::string path_;
};

/// True when the tests run under Wine rather than on Windows itself.
bool running_under_wine();

/// Sets (or, with nullopt, unsets) an environment variable for one test and
/// restores the old value afterwards. The value is UTF-8 (native bytes on POSIX).
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// A home without Steam, for tests whose answers must not depend on the
/// machine's own: HOME is an empty folder, STEAM_DIR and XDG_DATA_HOME unset.
class HomeWithoutSteam {
 public:
  HomeWithoutSteam() = default;

 private:
  TempDir home_;
  ScopedEnvironment home_variable_{"HOME", home_.path()};
  ScopedEnvironment steam_dir_{"STEAM_DIR", std::nullopt};
  ScopedEnvironment data_home_{"XDG_DATA_HOME", std::nullopt};
};

/// Sets an environment variable in this process (nullopt unsets it).
void set_environment_variable(const char* name, const std::optional<std::string>& value);

/// The exact value of an environment variable (WTF-8 on Windows), even one
/// that is not valid Unicode, so that it can be put back as it was.
std::optional<std::string> get_environment_variable(const char* name);

/// Makes `link` a symbolic link to the folder `target` (which may be missing,
/// for dangling links). Under Wine, which cannot make links itself, the link
/// is made from the Linux side. False when this system cannot make one: skip.
bool make_symbolic_link(const std::string& target, const std::string& link);

/// Removes a folder tree without following links, where the standard library
/// cannot (under Wine it would descend through links made from the Linux
/// side). False when the caller should fall back to std::filesystem.
bool remove_tree_with_system_tools(const std::string& path);

}  // namespace korvane::testing
