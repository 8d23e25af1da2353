// The portable half of the platform layer, written once over the primitives
// that fs_posix.cpp and fs_win.cpp implement (native.h).

#include "platform/fs.h"

#include <atomic>
#include <limits>

#include "core/path_rules.h"
#include "core/text.h"
#include "platform/native.h"

namespace korvane::platform {
namespace {

// Only write_file_atomically() makes names that begin so.
std::string temporary_file_prefix(const std::string& path) { return path + ".tmp-"; }

}  // namespace

std::string native::temporary_file_name(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return temporary_file_prefix(path) + std::to_string(process_id()) + "-" +
         std::to_string(counter.fetch_add(1));
}

Result<std::string> read_file(const std::string& path) {
  return read_file_prefix(path, std::numeric_limits<std::size_t>::max() / 2);
}

Result<void> create_directories(const std::string& path) {
  if (path.empty() || is_existing_directory(path)) return {};
  auto made = native::make_directory(path);
  if (!made && native::is_missing_parent(made.error())) {
    const std::string_view parent = parent_folder(path);
    if (parent.empty()) return made;
    if (auto above = create_directories(std::string(parent)); !above) return above;
    made = native::make_directory(path);
  }
  return made;
}

Result<void> copy_file(const std::string& from, const std::string& to) {
  auto bytes = read_file(from);
  if (!bytes) return Unexpected{bytes.error()};
  return native::write_new_file(to, *bytes);
}

void remove_abandoned_temporary_files(const std::string& path) {
  const std::string_view folder = parent_folder(path);
  std::string_view name = std::string_view(path).substr(folder.size());
  while (!name.empty() && is_path_separator(name.front())) name.remove_prefix(1);
  const std::string prefix = temporary_file_prefix(std::string(name));
  auto entries = list_directory(folder.empty() ? std::string(".") : std::string(folder));
  if (!entries) return;
  for (const auto& entry : *entries) {
    if (!entry.is_directory && entry.name.starts_with(prefix))
      (void)remove_file(join_path(folder, entry.name));
  }
}

std::string system_error_text(int code) {
  const std::string message = native::system_message(code);
  std::string text(trim_trailing_unicode_white_space(message));
  if (text.empty()) text = "Unknown error";
  return text + " (os error " + std::to_string(code) + ")";
}

}  // namespace korvane::platform
