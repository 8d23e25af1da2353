/*
 * Gives tests a folder of their own and a temporary environment variable, both undone by
 * destructors. Paths are kept as UTF-8 strings and become filesystem paths only where the standard
 * library needs them.
 */
#include "testing/test_support.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Going through char8_t makes the path read the bytes as UTF-8; on Windows, plain char would be
// read in the system's narrow encoding.
fs::path to_fs(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string from_fs(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  // The counter keeps names apart within one process even if the random number repeats.
  const auto name = "korvane-test-" + std::to_string(random()) + "-" + std::to_string(counter++);
  const fs::path dir = fs::temp_directory_path() / name;
  fs::create_directories(dir);
  // Tests compare final paths, so keep the folder's resolved form.
  path_ = from_fs(fs::canonical(dir));
}

TempDir::~TempDir() {
  if (remove_tree_with_system_tools(path_)) return;
  std::error_code ignored;
  // Fallback for when the system tools did not remove the tree. The error code keeps a failed
  // removal from throwing out of the destructor.
  fs::remove_all(to_fs(path_), ignored);
}

std::string TempDir::operator/(std::string_view relative) const {
  std::string out = path_;
  out += kSeparator;
  out += relative;
  return out;
}

void TempDir::write(std::string_view relative, std::string_view bytes) const {
  const fs::path file = to_fs(*this / relative);
  fs::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed ASSERT returns from this function only; the calling test goes on unless it checks for
  // the failure.
  ASSERT_TRUE(stream.good()) << "cannot write " << from_fs(file);
}

void TempDir::make_dir(std::string_view relative) const {
  std::error_code error;
  fs::create_directories(to_fs(*this / relative), error);
  ASSERT_FALSE(error) << error.message();
}

}  // namespace korvane::testing

namespace korvane::testing {

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value)
    : name_(name) {
  // The old value must be read before the new one replaces it, as the destructor restores it.
  old_ = get_environment_variable(name);
  set_environment_variable(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { set_environment_variable(name_.c_str(), old_); }

}  // namespace korvane::testing
