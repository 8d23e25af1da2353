#pragma once
// Runs a page script's test harness under node, for the tests of the scripts
// the backends put in pages: no WebView2 runtime runs on the build machines,
// and node reaches a script's corners that a real page reaches only by luck.

#include <cstdio>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "testing/test_support.h"

namespace korvane::testing {

/// Runs `harness` under node with each of `scripts` in a file of its own,
/// their paths as its arguments in order, and gives what it printed, parsed;
/// what it printed as a string when that is no JSON or node failed.
inline nlohmann::json run_with_node(const char* harness,
                                    std::initializer_list<const char*> scripts) {
  korvane::testing::TempDir folder;
  folder.write("harness.js", harness);
  std::string command = "timeout 120 node '" + (folder / "harness.js") + "'";
  int index = 0;
  for (const char* script : scripts) {
    const std::string name = "script" + std::to_string(index++) + ".js";
    folder.write(name, script);
    command += " '" + (folder / name) + "'";
  }
  command += " 2>&1";
  FILE* node = popen(command.c_str(), "r");
  if (node == nullptr) return "node did not start";
  std::string output;
  char buffer[4096];
  while (std::size_t got = fread(buffer, 1, sizeof buffer, node)) output.append(buffer, got);
  const int status = pclose(node);
  auto seen = nlohmann::json::parse(output, nullptr, false);
  if (status != 0 || seen.is_discarded()) return output;
  return seen;
}

}  // namespace korvane::testing
