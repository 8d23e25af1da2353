#pragma once
// A folder registry in a temporary folder: the configuration folder, the
// simulators' base folders and a folder picker that answers what a test says.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/path_rules.h"
#include "folders/app_handle.h"
#include "platform/fs.h"
#include "testing/test_support.h"

namespace korvane::testing {

class FakeFolderPicker : public FolderPicker {
 public:
  FolderChoice answer = PickCancelled{};
  int calls = 0;
  FolderChoice pick_folder() override {
    ++calls;
    return answer;
  }
};

class FolderRegistryTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Empty base folders: no simulator unless a test makes its folders.
  ScopedEnvironment local_{"LOCALAPPDATA", dir / "local"};
  ScopedEnvironment roaming_{"APPDATA", dir / "roaming"};
  HomeWithoutSteam no_steam_;
  std::optional<std::string> config = dir / "config";
  FakeFolderPicker picker;
  AppHandle app{[this] { return config; }, &picker};

  std::string folders_txt() const { return join_path(*config, "folders.txt"); }

  /// The bytes of a file, or nothing when it cannot be read.
  static std::optional<std::string> bytes_of(const std::string& path) {
    auto bytes = platform::read_file(path);
    if (!bytes) return std::nullopt;
    return *bytes;
  }

  static bool exists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   error);
  }

  void write_folders_txt(std::string_view bytes) const { dir.write("config/folders.txt", bytes); }

  void pick(std::string path) { picker.answer = PickedPath{std::move(path)}; }
};

}  // namespace korvane::testing
