/*
 * Shows the system's folder dialog and turns the answer into a FolderChoice. pick_folder() gets a
 * dialog from factory_, shows it and passes the chosen item to choice_from_item(), which tries the
 * item's names in turn. A failure at any step before there is an item yields PickCancelled.
 */
#include "shell/webview2/folder_picker_win.h"

#include <objbase.h>

#include <string_view>

#include "platform/wtf8.h"

namespace korvane::shell::win {

namespace {

// Exactly the native path form: WTF-8 keeps every name Windows can return.
std::string native(const wchar_t* utf16) {
  return platform::utf16_to_wtf8(std::u16string_view(reinterpret_cast<const char16_t*>(utf16)));
}

std::optional<std::string> display_name(IShellItem* item, SIGDN form) {
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(form, &name)) || name == nullptr) return std::nullopt;
  std::string text = native(name);
  CoTaskMemFree(name);
  return text;
}

/// One COM apartment for as long as the dialog is open.
class Apartment {
 public:
  Apartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~Apartment() {
    // S_FALSE, for a thread that already had this apartment, also counts as success and needs its
    // own CoUninitialize(); a failed call must not be balanced.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

HRESULT create_system_file_dialog(IFileOpenDialog** dialog) {
  return CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                          reinterpret_cast<void**>(dialog));
}

FolderChoice choice_from_item(IShellItem* item) {
  if (auto path = display_name(item, SIGDN_FILESYSPATH)) return PickedPath{*path};
  if (auto url = display_name(item, SIGDN_URL)) return PickedUrl{*url};
  if (auto name = display_name(item, SIGDN_DESKTOPABSOLUTEPARSING)) return PickedUrl{*name};
  return PickedUrl{};
}

FolderChoice WinFolderPicker::pick_folder() {
  // Declared first so that it is destroyed last: the dialog and the item must be released before
  // COM is shut down on this thread.
  Apartment apartment;
  IFileOpenDialog* dialog = nullptr;
  // A dialog that cannot be shown chose nothing.
  if (FAILED(factory_(&dialog)) || dialog == nullptr) return PickCancelled{};
  FolderChoice choice = PickCancelled{};
  FILEOPENDIALOGOPTIONS options = 0;
  // The flag is added to the dialog's own options, which a plain assignment would lose. Show()
  // also fails when the user cancels, so choice then stays PickCancelled.
  if (SUCCEEDED(dialog->GetOptions(&options)) &&
      SUCCEEDED(dialog->SetOptions(options | FOS_PICKFOLDERS)) &&
      SUCCEEDED(dialog->Show(nullptr))) {
    IShellItem* item = nullptr;
    if (SUCCEEDED(dialog->GetResult(&item)) && item != nullptr) {
      choice = choice_from_item(item);
      item->Release();
    }
  }
  dialog->Release();
  return choice;
}

}  // namespace korvane::shell::win
