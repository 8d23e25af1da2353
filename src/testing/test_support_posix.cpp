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

}  // namespace korvane::testing
