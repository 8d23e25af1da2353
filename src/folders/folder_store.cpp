#include "folders/folder_store.h"

#include "core/text.h"
#include "platform/fs.h"
#include "simulators/path_rules.h"

namespace korvane {

Result<std::string, std::string> folders_file_path(const AppHandle& app) {
  std::optional<std::string> folder;
  if (app.config_folder) folder = app.config_folder();
  if (!folder) return Unexpected{std::string("unknown path")};
  return join_path(*folder, "folders.txt");
}

std::vector<std::string> parse_custom_folders(std::string_view text) {
  std::vector<std::string> folders;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::string_view entry = trim_unicode_white_space(line);
    if (!entry.empty()) folders.emplace_back(entry);
  }
  return folders;
}

bool can_hold_custom_folder(std::string_view path) {
  const auto read_back = parse_custom_folders(path);
  return read_back.size() == 1 && read_back.front() == path;
}

CustomFolderFile load_custom_folders(const std::string& file) {
  auto bytes = platform::read_file(file);
  if (!bytes) {
    // Whether the failure means "no file yet" or "a file we cannot read":
    // the path resolves only when something is there.
    const bool present = platform::final_path(file).has_value();
    return {{}, present ? FolderFileState::unreadable : FolderFileState::missing};
  }
  if (!is_valid_utf8(*bytes)) return {{}, FolderFileState::unreadable};
  return {parse_custom_folders(*bytes), FolderFileState::readable};
}

std::vector<std::string> read_custom_folders(const std::string& file) {
  return load_custom_folders(file).folders;
}

std::string containing_folder(std::string_view file) {
  const auto separator =
      native_path_style == PathStyle::windows ? file.find_last_of("\\/") : file.find_last_of('/');
  if (separator == std::string_view::npos) return {};
  // Keep the root's own separator: "/x" lies in "/", "C:\x" in "C:\".
  const bool at_root = separator == 0 || (native_path_style == PathStyle::windows &&
                                          separator == 2 && file[1] == ':');
  return std::string(file.substr(0, at_root ? separator + 1 : separator));
}

Result<void> write_custom_folders(const std::string& file,
                                  const std::vector<std::string>& folders) {
  if (const std::string folder = containing_folder(file); !folder.empty()) {
    if (auto made = platform::create_directories(folder); !made) return made;
  }
  std::string text;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) text += '\n';
    text += folders[i];
  }
  return platform::write_file_atomically(file, text);
}

}  // namespace korvane
