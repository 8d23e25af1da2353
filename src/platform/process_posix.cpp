/*
 * Copies argv without the program name; an argc of 0 gives an empty list.
 */
#include "platform/process.h"

namespace korvane::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

void use_binary_standard_streams() {}

}  // namespace korvane::platform
