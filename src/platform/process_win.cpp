/*
 * Takes the arguments from the process's own command line, ignoring argc and argv, and switches
 * stdout and stderr to binary mode.
 */
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/process.h"
#include "platform/wtf8.h"

namespace korvane::platform {

std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  if (arguments == nullptr) return out;
  for (int i = 1; i < count; ++i)
    out.push_back(utf16_to_wtf8(reinterpret_cast<const char16_t*>(arguments[i])));
  // CommandLineToArgvW returns one block, freed with LocalFree after the strings are copied.
  LocalFree(arguments);
  return out;
}

void use_binary_standard_streams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace korvane::platform
