#pragma once
// Reaching the Linux side from a test that runs under Wine: Wine cannot make
// links or map drives itself, but the Linux side can, inside its prefix.

#include <optional>
#include <string>
#include <vector>

namespace korvane::testing::wine {

/// The Unix path that a Windows path maps to; nothing outside Wine.
std::optional<std::string> unix_path(const std::string& windows_path);

/// Runs a Linux program (absolute Unix path) and waits for it; its exit code,
/// or nothing when it cannot be started (always outside Wine).
std::optional<int> run_linux_program(const std::string& program,
                                     const std::vector<std::string>& arguments);

/// The Unix path of the Wine prefix, as the test wrapper exports it.
std::optional<std::string> prefix();

/// A path the build wrote into a test, as a Windows path: under Wine the
/// build folder is a Unix path, reached through drive Z:.
std::wstring windows_path(std::string path);

}  // namespace korvane::testing::wine
