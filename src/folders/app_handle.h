#pragma once
// What the shell hands to a command body: its path facility and its dialog
// facility. Command bodies reach the shell only through this handle, so the
// window, korvane-cli and tests can each supply their own.

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace korvane {

/// What the folder picker yields.
struct PickCancelled {};
struct PickedPath {
  std::string path;  ///< native form (see platform/fs.h)
};
struct PickedUrl {
  std::string url;  ///< a location the dialog gave in URL form
};
using FolderChoice = std::variant<PickCancelled, PickedPath, PickedUrl>;

/// The dialog facility's folder picker. pick_folder() blocks until the user
/// closes the dialog; it is called from a worker thread, never the UI thread.
class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  virtual FolderChoice pick_folder() = 0;
};

/// The application handle passed to every command body but `diagnose`.
struct AppHandle {
  /// The application's configuration folder (the settings folder joined with
  /// the application identifier), or nothing when it cannot be resolved.
  std::function<std::optional<std::string>()> config_folder;
  FolderPicker* folder_picker = nullptr;
};

}  // namespace korvane
