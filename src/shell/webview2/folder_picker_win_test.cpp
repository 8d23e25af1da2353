// The folder picker against a double of the system's dialog: what it asks the
// dialog for, and what each kind of answer becomes.

#include "shell/webview2/folder_picker_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "folders/folder_edit.h"
#include "shell/webview2/text_win.h"
#include "testing/test_support.h"
#include "webview2_stubs.h"

namespace korvane::shell::win {
namespace {

/// A shell item with the display names the test gives it; a missing name
/// fails as the system fails for a location that has none.
class FakeItem : public StubIShellItem {
 public:
  std::optional<std::string> path, url, parsing;
  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override {
    const std::optional<std::string>* value = form == SIGDN_FILESYSPATH              ? &path
                                              : form == SIGDN_URL                    ? &url
                                              : form == SIGDN_DESKTOPABSOLUTEPARSING ? &parsing
                                                                                     : nullptr;
    if (value == nullptr || !*value) return E_INVALIDARG;
    // The copy includes the terminating null, and the buffer comes from CoTaskMemAlloc because
    // display_name() frees it with CoTaskMemFree.
    std::wstring text = wide(**value);
    *name = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    std::copy(text.c_str(), text.c_str() + text.size() + 1, *name);
    return S_OK;
  }
};

// Records the options and owner the picker passes and answers Show() and GetResult() from fields
// the test sets, so no real dialog opens.
class FakeDialog : public StubIFileOpenDialog {
 public:
  HRESULT show_result = S_OK;
  FakeItem* item = nullptr;  // owned by the test
  // Starts with one flag set, so a test can tell whether the picker adds to the existing options
  // or overwrites them.
  FILEOPENDIALOGOPTIONS options = FOS_PATHMUSTEXIST;
  // Starts as a non-null dummy, so a null owner afterwards proves that Show() was called and was
  // given null.
  HWND owner = reinterpret_cast<HWND>(1);
  int calls_other_than_options_show_result = 0;

  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* value) override {
    *value = options;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS value) override {
    options = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Show(HWND parent) override {
    owner = parent;
    return show_result;
  }
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem** result) override {
    if (item == nullptr) return E_UNEXPECTED;
    // The caller receives a reference of its own, as with a real dialog. The picker's Release()
    // gives back this one and leaves the test's untouched.
    item->AddRef();
    *result = item;
    return S_OK;
  }
  // The facility's defaults: no title, folder, filter or file name is set.
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetFolder(IShellItem*) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return other(); }
  HRESULT STDMETHODCALLTYPE SetFileTypes(UINT, const COMDLG_FILTERSPEC*) override {
    return other();
  }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return other(); }

 private:
  // Succeeds like the real setters, so an unwanted call does not change the picker's path and
  // shows up only in the count.
  HRESULT other() {
    ++calls_other_than_options_show_result;
    return S_OK;
  }
};

struct Picked {
  FolderChoice choice;
  FakeDialog* dialog;  // still alive: the test holds a reference
};

// Runs one pick against a new dialog. The factory adds a reference for pick_folder() to release,
// so the dialog outlives the call and its fields can be read. The caller must release both the
// returned dialog and its own item.
Picked pick(HRESULT show_result, FakeItem* item) {
  auto* dialog = new FakeDialog;
  dialog->show_result = show_result;
  dialog->item = item;
  WinFolderPicker picker([dialog](IFileOpenDialog** out) {
    dialog->AddRef();
    *out = dialog;
    return S_OK;
  });
  return Picked{picker.pick_folder(), dialog};
}

TEST(WinFolderPickerTest, OpensAFolderDialogWithTheDefaultsAndNoOwner) {
  auto* item = new FakeItem;
  item->path = "C:\\Addons";
  Picked picked = pick(S_OK, item);
  EXPECT_TRUE(picked.dialog->options & FOS_PICKFOLDERS);
  // Set before the pick by FakeDialog itself, so it survives only if SetOptions() received the old
  // value combined with the new flag.
  EXPECT_TRUE(picked.dialog->options & FOS_PATHMUSTEXIST)
      << "the dialog's own options were dropped";
  EXPECT_EQ(picked.dialog->owner, nullptr);
  EXPECT_EQ(picked.dialog->calls_other_than_options_show_result, 0);
  picked.dialog->Release();
  item->Release();
}

TEST(WinFolderPickerTest, EachAnswerBecomesItsChoice) {
  struct Case {
    const char* what;
    HRESULT show_result;
    std::optional<std::string> path, url, parsing;
    FolderChoice expected;
  };
  // The cancelled row gives its item a path on purpose: a picker that ignored the result of Show()
  // would return PickedPath there. The row with escaped bytes holds UTF-8 for a non-ASCII name,
  // which must come back byte for byte after the trip through UTF-16. The last two rows leave out
  // the path, then the URL as well, and so walk down the fallbacks in choice_from_item().
  const Case cases[] = {
      {"cancelled", HRESULT_FROM_WIN32(ERROR_CANCELLED), "C:\\Addons", {}, {}, PickCancelled{}},
      {"a folder",
       S_OK,
       "C:\\Add ons\\\xC3\xA9t\xC3\xA9",
       {},
       {},
       PickedPath{"C:\\Add ons\\\xC3\xA9t\xC3\xA9"}},
      {"a share", S_OK, "\\\\server\\share\\x", {}, {}, PickedPath{"\\\\server\\share\\x"}},
      {"a location with a URL only",
       S_OK,
       {},
       "https://example.com/dav/",
       {},
       PickedUrl{"https://example.com/dav/"}},
      {"This PC",
       S_OK,
       {},
       {},
       "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}",
       PickedUrl{"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* item = new FakeItem;
    item->path = c.path;
    item->url = c.url;
    item->parsing = c.parsing;
    Picked picked = pick(c.show_result, item);
    // Compares which alternative was chosen; the blocks below then compare the text. PickCancelled
    // has no text, so for it the index is the whole check.
    EXPECT_EQ(picked.choice.index(), c.expected.index());
    if (auto* path = std::get_if<PickedPath>(&picked.choice)) {
      EXPECT_EQ(path->path, std::get<PickedPath>(c.expected).path);
    }
    if (auto* url = std::get_if<PickedUrl>(&picked.choice)) {
      EXPECT_EQ(url->url, std::get<PickedUrl>(c.expected).url);
    }
    picked.dialog->Release();
    item->Release();
  }
}

TEST(WinFolderPickerTest, ALocationOutsideTheFileSystemFailsAddingWithTheDialogsText) {
  testing::TempDir config;
  auto* item = new FakeItem;
  // With only a parsing name, the path and URL lookups both fail and the pick becomes a PickedUrl
  // holding this text, which add_folder() has to reject.
  item->parsing = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  auto* dialog = new FakeDialog;
  dialog->item = item;
  WinFolderPicker picker([dialog](IFileOpenDialog** out) {
    dialog->AddRef();
    *out = dialog;
    return S_OK;
  });
  AppHandle app{[&] { return std::optional<std::string>(config.path()); }, &picker};
  auto added = add_folder(app);
  ASSERT_FALSE(added.has_value());
  EXPECT_EQ(added.error(), "dossier choisi illisible : URL is not a valid path");
  // The refusal must come before anything is stored, so the fresh config directory still has no
  // folder list.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(config.path()) / "folders.txt"));
  dialog->Release();
  item->Release();
}

TEST(WinFolderPickerTest, OpensItsDialogInAnApartmentOfItsOwnAndLeavesNoneBehind) {
  auto* item = new FakeItem;
  item->path = "C:\\A";
  auto* dialog = new FakeDialog;
  dialog->item = item;
  // Neither of the values accepted below, so the test fails if the factory never runs or the query
  // does not fill it in.
  APTTYPE apartment = APTTYPE_CURRENT;
  WinFolderPicker picker([&](IFileOpenDialog** out) {
    APTTYPEQUALIFIER qualifier;
    // The factory is called inside pick_folder() while its apartment is alive, which makes this
    // the place to see the apartment the dialog is created in.
    CoGetApartmentType(&apartment, &qualifier);
    dialog->AddRef();
    *out = dialog;
    return S_OK;
  });
  HRESULT after = S_OK;
  // A fresh thread, as each add_folder task has.
  std::thread([&] {
    // The query after this call runs on the same thread, since COM initialisation belongs to a
    // thread. The join() below makes both results readable from the test's thread without a lock.
    picker.pick_folder();
    APTTYPEQUALIFIER qualifier;
    APTTYPE left;
    after = CoGetApartmentType(&left, &qualifier);
  }).join();
  // The first single-threaded apartment in a process reports itself as the main one, so either
  // value is right, depending on what ran earlier.
  EXPECT_TRUE(apartment == APTTYPE_STA || apartment == APTTYPE_MAINSTA) << apartment;
  // Shows that CoInitializeEx() was matched by CoUninitialize(): the thread is back to having no
  // COM.
  EXPECT_EQ(after, CO_E_NOTINITIALIZED);
  dialog->Release();
  item->Release();
}

}  // namespace
}  // namespace korvane::shell::win
