#pragma once
// What a command-line program needs from the system.

#include <string>
#include <vector>

namespace korvane::platform {

/// The program's arguments after its name, in native path form (see fs.h):
/// on Windows read from the UTF-16 command line, not the code-page argv.
std::vector<std::string> command_line_arguments(int argc, char** argv);

/// Standard output and error carry bytes unchanged (no "\r\n" translation).
void use_binary_standard_streams();

}  // namespace korvane::platform
