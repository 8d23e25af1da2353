#include "shell/embedded_content.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/access_policy.h"

namespace korvane::shell {
namespace {

// The page as the build should have embedded it: dist/index.html with the
// production host put in place of its placeholder.
std::string expected_page() {
  std::ifstream in(KORVANE_DIST_INDEX_HTML, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string placeholder = "@KORVANE_PRODUCTION_HOST@";
  const auto at = page.find(placeholder);
  if (at != std::string::npos) page.replace(at, placeholder.size(), production_host());
  return page;
}

TEST(EmbeddedContentTest, ServesTheSourcePageByteForByte) {
  const std::string expected = expected_page();
  ASSERT_FALSE(expected.empty()) << "cannot read " << KORVANE_DIST_INDEX_HTML;
  EXPECT_EQ(landing_page_html(), expected);
}

TEST(EmbeddedContentTest, PageProbesTheProductionScanPage) {
  const std::string html = landing_page_html();
  EXPECT_EQ(html.find('@'), std::string::npos) << "placeholder left in the page";
  const std::string scan_url = "\"https://" + std::string(production_host()) + "/scan\"";
  EXPECT_NE(html.find("const SCAN_URL = " + scan_url + ";"), std::string::npos);
  EXPECT_EQ(html.find(staging_host()), std::string::npos);
  // The ellipsis is the single character U+2026.
  EXPECT_NE(html.find("<p id=\"msg\">Opening Korvane\xE2\x80\xA6</p>"), std::string::npos);
  EXPECT_EQ(html.find("..."), std::string::npos);
}

TEST(EmbeddedContentTest, EveryPathServesTheLandingPage) {
  const std::string page = landing_page_html();
  for (const char* path : {"/index.html", "/", "index.html", "/missing.js", "/a/b?c", ""}) {
    SCOPED_TRACE(path);
    const ContentResponse response = resolve_content(path);
    EXPECT_EQ(response.file.path, "/index.html");
    EXPECT_EQ(response.file.mime, "text/html");
    EXPECT_EQ(response.bytes, page);
  }
}

}  // namespace
}  // namespace korvane::shell
