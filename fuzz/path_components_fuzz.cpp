// Component split and comparison, Windows and POSIX rules: same_components is
// an equivalence, the components lie in order inside the path, and a path
// rebuilt from its components with plain separators is the same path.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_rules.h"
#include "fuzz_check.h"

namespace {

using korvane::PathComponent;
using korvane::PathStyle;
using Kind = PathComponent::Kind;

bool is_verbatim(Kind kind) {
  return kind == Kind::verbatim_drive || kind == Kind::verbatim_unc || kind == Kind::verbatim;
}

bool is_name_like(Kind kind) { return kind == Kind::name || kind == Kind::current_dir; }

void check_components(std::string_view path, PathStyle style) {
  const auto components = korvane::path_components(path, style);
  const bool verbatim = !components.empty() && is_verbatim(components.front().kind);
  const char* previous_end = path.data();
  for (std::size_t i = 0; i < components.size(); ++i) {
    const PathComponent& c = components[i];
    // Texts point into the path, in order, without overlap.
    FUZZ_CHECK(c.text.data() >= previous_end);
    FUZZ_CHECK(c.text.data() + c.text.size() <= path.data() + path.size());
    previous_end = c.text.data() + c.text.size();
    if (c.kind == Kind::name) {
      FUZZ_CHECK(!c.text.empty());
      FUZZ_CHECK(c.text.find('\\') == std::string_view::npos || style == PathStyle::posix);
      if (!verbatim) {
        FUZZ_CHECK(c.text != ".");
        FUZZ_CHECK(c.text.find('/') == std::string_view::npos);
      }
    }
    // "." leads a relative path, a drive-relative one (C:.\x) included.
    if (c.kind == Kind::current_dir) {
      FUZZ_CHECK(c.text == ".");
      FUZZ_CHECK(i == 0 || (i == 1 && components[0].kind == Kind::drive));
    }
    if (c.kind == Kind::root) FUZZ_CHECK(c.text.size() <= 1);
    if (i > 0) FUZZ_CHECK(c.kind == Kind::root || is_name_like(c.kind));
  }
}

// The components written back: prefix and root as they were, names joined by
// the style's main separator.
std::string rebuild(std::string_view path, PathStyle style) {
  const char separator = style == PathStyle::windows ? '\\' : '/';
  std::string out;
  bool after_name = false;
  for (const PathComponent& c : korvane::path_components(path, style)) {
    if (is_name_like(c.kind) && after_name) out += separator;
    out.append(c.text);
    after_name = is_name_like(c.kind);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const PathStyle style = input.ConsumeBool() ? PathStyle::windows : PathStyle::posix;
  const std::string a = input.ConsumeRandomLengthString(256);
  const std::string b = input.ConsumeRandomLengthString(256);
  const std::string c = input.ConsumeRemainingBytesAsString();

  for (const std::string* path : {&a, &b, &c}) check_components(*path, style);

  FUZZ_CHECK(korvane::same_components(a, a, style));
  const bool ab = korvane::same_components(a, b, style);
  const bool bc = korvane::same_components(b, c, style);
  FUZZ_CHECK(ab == korvane::same_components(b, a, style));
  if (ab && bc) FUZZ_CHECK(korvane::same_components(a, c, style));

  const std::string rebuilt = rebuild(a, style);
  FUZZ_CHECK(korvane::same_components(a, rebuilt, style));
  FUZZ_CHECK(rebuild(rebuilt, style) == rebuilt);

  // A trailing separator after a name changes nothing, unless it turns the
  // start of the path into a prefix (\\? becomes the verbatim \\?\).
  const auto components = korvane::path_components(a, style);
  if (!components.empty() && components.back().kind == Kind::name) {
    const std::string with_separator = a + (style == PathStyle::windows ? '\\' : '/');
    const auto extended = korvane::path_components(with_separator, style);
    if (extended.front().kind == components.front().kind) {
      FUZZ_CHECK(korvane::same_components(a, with_separator, style));
    }
  }
  return 0;
}
