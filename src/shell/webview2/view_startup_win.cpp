#include "shell/webview2/view_startup_win.h"

#include <utility>

#include "shell/access_policy.h"
#include "shell/webview2/runtime_win.h"
#include "shell/webview2/text_win.h"

namespace korvane::shell::win {

void ViewStartup::fail(std::string text) {
  failure = std::move(text);
  close_view();
  DestroyWindow(window.hwnd());
}

void ViewStartup::missing_runtime(const std::wstring& too_old) {
  window.show();
  missing_runtime_dialog(window.hwnd(), too_old);
  DestroyWindow(window.hwnd());
}

HRESULT ViewStartup::environment_created(HRESULT result, ICoreWebView2Environment* created) {
  if (is_missing_runtime_error(result)) {
    // The dialog runs a modal loop of its own, which must not start inside
    // a WebView2 completion handler: it waits for the window's queue.
    window.poster()([this] { missing_runtime(); });
    return S_OK;
  }
  if (FAILED(result) || created == nullptr) {
    fail("WebView2 environment: " + hresult_text(result));
    return S_OK;
  }
  environment = created;
  HRESULT started = environment->CreateCoreWebView2Controller(
      window.hwnd(), callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                         [this](HRESULT result, ICoreWebView2Controller* controller) {
                           return controller_created(result, controller);
                         })
                         .Get());
  if (FAILED(started)) fail("WebView2 controller: " + hresult_text(started));
  return S_OK;
}

HRESULT ViewStartup::controller_created(HRESULT result, ICoreWebView2Controller* created) {
  if (FAILED(result) || created == nullptr) {
    fail("WebView2 controller: " + hresult_text(result));
    return S_OK;
  }
  controller = created;
  if (HRESULT got = controller->get_CoreWebView2(&view); FAILED(got) || !view) {
    fail("WebView2: " + hresult_text(FAILED(got) ? got : E_NOINTERFACE));
    return S_OK;
  }
  // Wired before the first navigation, so the landing page already has the
  // page API and is served; it is opened once the scripts are in place.
  if (HRESULT attached =
          backend.attach(environment.Get(), view.Get(), context.page.global_script_api,
                         [this](HRESULT added) { scripts_added(added); });
      FAILED(attached)) {
    fail("WebView2: " + hresult_text(attached));
    return S_OK;
  }
  // The landing page's colour until its first paint, where the runtime has
  // the setting.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (SUCCEEDED(controller.As(&controller2))) {
    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{
        255, GetRValue(kBackground), GetGValue(kBackground), GetBValue(kBackground)});
  }
  window.on_resize([this](RECT client) { controller->put_Bounds(client); });
  // Popups of the page (<select> lists, autofill) follow the window.
  window.on_move([this] { controller->NotifyParentWindowPositionChanged(); });
  // A minimized window's view stops rendering.
  window.on_visibility([this](bool visible) { controller->put_IsVisible(visible); });
  // The keyboard goes to the page, not to the host window, without a click.
  window.on_focus([this] { controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); });
  // The controller closes while its parent window still exists.
  window.on_destroy([this] { close_view(); });
  RECT client;
  GetClientRect(window.hwnd(), &client);
  controller->put_Bounds(client);
  window.show();
  controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

void ViewStartup::close_view() {
  if (!controller || closed) return;
  closed = true;
  controller->Close();
}

void ViewStartup::scripts_added(HRESULT result) {
  if (failure || !IsWindow(window.hwnd())) return;
  if (FAILED(result)) {
    fail("WebView2 script: " + hresult_text(result));
    return;
  }
  std::string address = std::string(kAgentContentOrigin) + "/" + context.window.content;
  if (HRESULT navigated = view->Navigate(wide(address).c_str()); FAILED(navigated)) {
    fail("WebView2 navigation: " + hresult_text(navigated));
  }
}

}  // namespace korvane::shell::win
