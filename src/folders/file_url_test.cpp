#include "folders/file_url.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct UrlCase {
  const char* url;
  PathStyle style;
  std::optional<std::string> expected;
};

TEST(FileUrl, ConvertsFileUrlsAndRefusesTheRest) {
  constexpr auto win = PathStyle::windows;
  constexpr auto posix = PathStyle::posix;
  const UrlCase cases[] = {
      // Windows: drive letters, UNC hosts, the older forms.
      {"file:///C:/x", win, R"(C:\x)"},
      {"file:///c:/Program%20Files/Mods", win, R"(c:\Program Files\Mods)"},
      {"FILE://localhost/C:/x/", win, R"(C:\x\)"},
      {"file:///C:", win, R"(C:\)"},
      {"file:///C:/", win, R"(C:\)"},
      {"file:///C|/x", win, R"(C:\x)"},
      {"file:C:/x", win, R"(C:\x)"},
      {"file://C:/x", win, R"(C:\x)"},
      {"file://server/share/x", win, R"(\\server\share\x)"},
      {"file:////server/share/x", win, R"(\\server\share\x)"},
      {"file:///C:/a/./b/../c", win, R"(C:\a\c)"},
      {"file:///C:/../x", win, R"(C:\x)"},
      {"file:///C:/x/%2e%2E", win, R"(C:\)"},
      {"file:///C:/Caf%C3%A9?query#fragment", win, "C:\\Caf\xC3\xA9"},
      {"file:///C:/Caf%E9", win, std::nullopt},  // not UTF-8: no Windows name
      {"file:///x/y", win, std::nullopt},        // no drive, no host
      {"file://server", win, std::nullopt},      // a server without a share
      {"file://server:21/share", win, std::nullopt},
      {"file://user@server/share", win, std::nullopt},
      // POSIX: absolute paths on this host only, names as bytes.
      {"file:///home/x", posix, "/home/x"},
      {"file://localhost/home/x%20y/", posix, "/home/x y/"},
      {"file:/home/x", posix, "/home/x"},
      {"file:///", posix, "/"},
      {"file:///a/b/../../..", posix, "/"},
      {"file:///tmp/Caf%E9", posix, "/tmp/Caf\xE9"},
      {"file:///tmp/100%", posix, "/tmp/100%"},  // a stray "%" stays
      {"file:///tmp/%zz", posix, "/tmp/%zz"},
      {"file:///tmp/a%00b", posix, std::nullopt},
      {"file://server/share/x", posix, std::nullopt},
      {"file:relative", posix, std::nullopt},
      {"file:///C:/x", posix, "/C:/x"},
      // Not file URLs.
      {"https://korvane.app/x", win, std::nullopt},
      {"https://korvane.app/x", posix, std::nullopt},
      {"/home/x", posix, std::nullopt},
      {"", posix, std::nullopt},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(std::string(c.url) + (c.style == win ? " (windows)" : " (posix)"));
    EXPECT_EQ(file_url_to_path(c.url, c.style), c.expected);
  }
}

}  // namespace
}  // namespace korvane
