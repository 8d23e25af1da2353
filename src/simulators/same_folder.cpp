#include "simulators/same_folder.h"

#include "core/path_rules.h"
#include "platform/bounded_steps.h"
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

std::string written_folder_identity(const std::string& path) {
  return comparison_key(path, native_path_style);
}

std::vector<std::string> folder_identities(const std::vector<std::string>& paths) {
  std::vector<platform::BoundedStep<std::string>> steps;
  steps.reserve(paths.size());
  for (const auto& path : paths) {
    steps.push_back({path, [path] { return folder_identity(path); }});
  }
  auto answers = platform::run_bounded(std::move(steps));
  std::vector<std::string> identities;
  identities.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    identities.push_back(answers[i] ? std::move(*answers[i]) : written_folder_identity(paths[i]));
  }
  return identities;
}

}  // namespace korvane
