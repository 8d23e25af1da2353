#include "shell/embedded_content.h"

namespace korvane::shell {

ContentResponse resolve_content(std::string_view) {
  return ContentResponse{kLandingPage, landing_page_html()};
}

}  // namespace korvane::shell
