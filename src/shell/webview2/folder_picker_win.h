#pragma once
// The dialog plug-in's folder picker on Windows: the system's folder dialog
// (IFileOpenDialog in folder mode) with its defaults: no title, no starting
// folder, no filter and no owner window.

#include <shobjidl.h>
#include <windows.h>

#include <functional>

#include "folders/app_handle.h"

namespace korvane::shell::win {

/// Makes the dialog; tests put a double in its place.
using FileDialogFactory = std::function<HRESULT(IFileOpenDialog** dialog)>;

/// The system's dialog, from CoCreateInstance.
HRESULT create_system_file_dialog(IFileOpenDialog** dialog);

/// pick_folder() runs on the add_folder task's own thread, in a COM
/// apartment of its own, so each call gets its own dialog while the window's
/// thread serves other calls.
class WinFolderPicker : public FolderPicker {
 public:
  explicit WinFolderPicker(FileDialogFactory factory = create_system_file_dialog)
      : factory_(std::move(factory)) {}
  FolderChoice pick_folder() override;

 private:
  FileDialogFactory factory_;
};

/// What a picked item yields: its file-system path, or, for a location
/// outside the file system, its URL (or its parsing name), which adding then
/// refuses unless it is a file URL.
FolderChoice choice_from_item(IShellItem* item);

}  // namespace korvane::shell::win
