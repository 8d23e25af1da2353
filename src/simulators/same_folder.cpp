#include "simulators/same_folder.h"

#include "core/path_rules.h"
#include "platform/fs.h"

namespace korvane {
namespace {

// The resolved path when the file system can give one; otherwise the path as
// written, so that two missing folders still compare by their texts.
std::string comparison_form(const std::string& path) {
  auto resolved = platform::final_path(path);
  return resolved ? std::move(resolved).value() : path;
}

}  // namespace

bool same_folder(const std::string& a, const std::string& b) {
  return same_components(comparison_form(a), comparison_form(b), native_path_style);
}

std::string folder_identity(const std::string& path) {
  return comparison_key(comparison_form(path), native_path_style);
}

}  // namespace korvane
