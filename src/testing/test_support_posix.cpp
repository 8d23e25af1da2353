/*
 * Backs the test helpers with plain POSIX calls; the two answers that concern Wine are fixed at
 * false, so callers take their ordinary path.
 */
#include <unistd.h>

#include <cstdlib>

#include "testing/test_support.h"

namespace korvane::testing {

bool running_under_wine() { return false; }

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

std::optional<std::string> get_environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  // Copied at once, because a later setenv() or unsetenv() may invalidate the pointer getenv()
  // returned.
  return std::string(value);
}

bool make_symbolic_link(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool remove_tree_with_system_tools(const std::string&) { return false; }

}  // namespace korvane::testing
