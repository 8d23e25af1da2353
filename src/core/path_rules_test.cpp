#include "core/path_rules.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>

namespace korvane {
namespace {

constexpr auto W = PathStyle::windows;
constexpr auto P = PathStyle::posix;

// One word per component, e.g. "drive(C:) root name(a)", so that a table row
// shows the whole split at a glance.
std::string describe(const std::vector<PathComponent>& components) {
  std::string out;
  for (const auto& c : components) {
    if (!out.empty()) out += ' ';
    // In the order of PathComponent::Kind.
    constexpr const char* kNames[] = {"drive",  "unc",  "vdrive", "vunc", "verbatim",
                                      "device", "root", "cur",    "name"};
    out += kNames[static_cast<int>(c.kind)];
    if (c.kind != PathComponent::Kind::root) out += "(" + std::string(c.text) + ")";
  }
  return out;
}

TEST(JoinPath, AddsOneSeparatorOnlyWhenNeeded) {
  struct Case {
    PathStyle style;
    std::string_view first, second, expected;
  };
  const Case cases[] = {
      {W, R"(C:\Users\u\AppData\Local)", "Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache",
       R"(C:\Users\u\AppData\Local\Packages/Microsoft.Limitless_8wekyb3d8bbwe/LocalCache)"},
      {W, R"(D:\MSFS)", "Community", R"(D:\MSFS\Community)"},
      {W, R"(D:\MSFS\)", "Community", R"(D:\MSFS\Community)"},
      {W, "D:/MSFS/", "Community", "D:/MSFS/Community"},
      {W, "", "Packages", "Packages"},
      {W, "C:", "x", R"(C:\x)"},
      {W, "a", "", R"(a\)"},
      {W, R"(a\\)", R"(\b)", R"(a\\\b)"},  // the second part is kept as written
      {P, "/home/u/.local", "Packages/Community", "/home/u/.local/Packages/Community"},
      {P, "/srv/", "x", "/srv/x"},
      {P, "", "x", "x"},
      {P, R"(D:\MSFS\)", "Community", R"(D:\MSFS\Community)"},  // a Windows value alike
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " + " + std::string(c.second));
    EXPECT_EQ(join_path(c.first, c.second, c.style), c.expected);
  }
}

TEST(ParentFolder, DropsTheLastNameAndKeepsARoot) {
  struct Case {
    PathStyle style;
    std::string_view path, expected;
  };
  const Case cases[] = {
      {W, R"(C:\a\b)", R"(C:\a)"},
      {W, R"(C:\a\b\)", R"(C:\a)"},
      {W, R"(C:/a//b)", "C:/a"},
      {W, R"(C:\a)", R"(C:\)"},
      {W, R"(C:\)", ""},
      {W, "C:", ""},
      {W, "C:a", "C:"},
      {W, R"(\a)", R"(\)"},
      {W, R"(\\server\share\a)", R"(\\server\share\)"},
      {W, R"(\\server\share\)", ""},
      {W, R"(\\?\C:\a\b/c)", R"(\\?\C:\a)"},  // "/" is a name's character there
      {W, R"(\\?\C:\a)", R"(\\?\C:\)"},
      {W, R"(a\b)", "a"},
      {W, "a", ""},
      {W, "", ""},
      {P, "/home/u/x", "/home/u"},
      {P, "/home/u/x/", "/home/u"},
      {P, "/x", "/"},
      {P, "/", ""},
      {P, "x", ""},
      {P, R"(a\b)", ""},
      {P, "a/b", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_folder(c.path, c.style), c.expected);
  }
}

TEST(PathComponents, SplitsPrefixRootAndNames) {
  struct Case {
    PathStyle style;
    std::string_view path, expected;
  };
  const Case cases[] = {
      // Windows prefixes.
      {W, R"(C:\Users\u)", "drive(C:) root name(Users) name(u)"},
      {W, "c:/Users/u/", "drive(c:) root name(Users) name(u)"},
      {W, "C:", "drive(C:)"},
      {W, "C:foo", "drive(C:) name(foo)"},
      {W, R"(\\server\share\dir)", R"(unc(\\server\share) root name(dir))"},
      {W, "//server/share", "unc(//server/share) root"},
      {W, R"(\\server)", "root name(server)"},  // no share: not a UNC prefix
      {W, R"(\\?\C:\Users\.\..\x)", R"(vdrive(\\?\C:) root name(Users) name(.) name(..) name(x))"},
      {W, R"(\\?\C:)", R"(vdrive(\\?\C:) root)"},
      {W, R"(\\?\C:/a/b)",
       R"(verbatim(\\?\C:/a/b) root)"},  // no separator but "\" in a verbatim path
      {W, R"(\\?\UNC\server\share\a)", R"(vunc(\\?\UNC\server\share) root name(a))"},
      {W, R"(\\?\UNC\server)", R"(vunc(\\?\UNC\server) root)"},
      {W, R"(\\?\Volume{1234}\a\\b\)", R"(verbatim(\\?\Volume{1234}) root name(a) name(b))"},
      {W, R"(\\.\COM1)", R"(device(\\.\COM1) root)"},
      {W, R"(\\.\pipe\name)", R"(device(\\.\pipe) root name(name))"},
      {W, "//?/C:/x", "device(//?/C:) root name(x)"},  // slashes: not verbatim
      // Separators, empty names, "." and "..".
      {W, R"(\a/b\\c/)", "root name(a) name(b) name(c)"},
      {W, R"(.\a\.\b)", "cur(.) name(a) name(b)"},
      {W, R"(C:.\a)", "drive(C:) cur(.) name(a)"},
      {W, R"(\.\a)", "root name(a)"},
      {W, R"(a\..\b)", "name(a) name(..) name(b)"},
      {W, "", ""},
      // POSIX.
      {P, "/home/u", "root name(home) name(u)"},
      {P, "//home//u/", "root name(home) name(u)"},
      {P, R"(C:\x)", R"(name(C:\x))"},
      {P, R"(\\server\share)", R"(name(\\server\share))"},
      {P, "./a/./b/..", "cur(.) name(a) name(b) name(..)"},
      {P, "/./a", "root name(a)"},
      {P, ".", "cur(.)"},
      {P, "/", "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style == W ? "windows " : "posix ") + std::string(c.path));
    EXPECT_EQ(describe(path_components(c.path, c.style)), c.expected);
  }
}

TEST(SameComponents, ComparesKindsAndTexts) {
  struct Case {
    PathStyle style;
    std::string_view a, b;
    bool expected;
  };
  const Case cases[] = {
      {W, R"(C:\Users\u)", R"(c:\Users\u)", true},
      {W, R"(C:\Users\u)", R"(C:\users\u)", false},  // names keep their case
      {W, R"(C:\Users\u)", "C:/Users/u/", true},
      {W, R"(C:\Users\u)", R"(C:\Users\\u\.)", true},
      {W, R"(C:\Users\u)", R"(C:\Users\x\..\u)", false},  // ".." is never resolved
      {W, R"(C:\Users)", "C:Users", false},               // rooted vs drive-relative
      {W, R"(\\?\C:\Users)", R"(\\?\c:\Users)", true},
      {W, R"(\\?\C:\Users)", R"(C:\Users)", false},  // extended never equals plain
      {W, R"(\\?\C:\Users\.)", R"(\\?\C:\Users)", false},
      {W, R"(\\?\C:\Users\)", R"(\\?\C:\Users)", true},
      {W, R"(\\?\C:\a/b)", R"(\\?\C:\a\b)", false},
      {W, R"(\\server\share)", R"(\\server\share\)", true},
      {W, R"(\\server\share\a)", "//server/share/a", true},
      {W, R"(\\server\share\a)", R"(\\SERVER\share\a)", false},
      {W, R"(\\?\UNC\server\share\a)", R"(\\server\share\a)", false},
      {W, R"(\\?\UNC\server\share\a)", R"(\\?\UNC\server\share\\a\)", true},
      {W, R"(\\.\COM1)", "//./COM1", true},
      {W, R"(\\.\COM1)", R"(\\.\com1)", false},
      {W, R"(.\a)", "a", false},
      {W, R"(.\a)", "./a/", true},
      {W, "", "", true},
      {W, "", ".", false},
      {P, "/home/u", "/home/u/", true},
      {P, "/home/u", "//home/./u", true},
      {P, "/home/u", "/home/U", false},
      {P, "/home/u", "home/u", false},
      {P, R"(/home\u)", "/home/u", false},
      {P, "a/../b", "b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.style == W ? "windows " : "posix ") + std::string(c.a) + " | " +
                 std::string(c.b));
    EXPECT_EQ(same_components(c.a, c.b, c.style), c.expected);
    EXPECT_EQ(same_components(c.b, c.a, c.style), c.expected) << "not symmetric";
  }
}

TEST(ComparisonKey, EqualExactlyWhenTheComponentsAre) {
  // Random paths from pieces that touch every rule: prefixes, both
  // separators, doubled ones, ".", "..", and letter case in drives and names.
  const std::string_view pieces[] = {"C:",    "c:",      "D:",      "\\",  "/",      "\\\\",
                                     "//",    R"(\\?\)", R"(\\.\)", "UNC", "server", "Share",
                                     "share", ".",       "..",      "a",   "A",      "?"};
  std::mt19937 random(20261216);
  for (const PathStyle style : {W, P}) {
    std::vector<std::string> paths;
    for (int i = 0; i < 600; ++i) {
      std::string path;
      const int length = static_cast<int>(random() % 7);
      for (int k = 0; k < length; ++k) path += pieces[random() % std::size(pieces)];
      paths.push_back(path);
    }
    std::vector<std::string> keys;
    for (const auto& path : paths) keys.push_back(comparison_key(path, style));
    int equal_pairs = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      for (std::size_t j = 0; j < paths.size(); ++j) {
        const bool same = same_components(paths[i], paths[j], style);
        equal_pairs += same && paths[i] != paths[j];
        if (same != (keys[i] == keys[j])) {
          ADD_FAILURE() << (style == W ? "windows: " : "posix: ") << paths[i] << " | " << paths[j];
          return;
        }
      }
    }
    EXPECT_GT(equal_pairs, 100);  // many different spellings of one path were compared
  }
}

}  // namespace
}  // namespace korvane
