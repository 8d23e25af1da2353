#include "shell/webview2/view_startup_win.h"

#include <memory>
#include <string>
#include <utility>

#include "shell/access_policy.h"
#include "shell/navigation_policy.h"
#include "shell/webview2/browser_keys_win.h"
#include "shell/webview2/environment_options_win.h"
#include "shell/webview2/navigation_guard_win.h"
#include "shell/webview2/runtime_win.h"
#include "shell/webview2/text_win.h"

namespace korvane::shell::win {

namespace {

/// Runs `done` once, after `count` calls, with the first failure among them
/// or S_OK.
std::function<void(HRESULT)> after_all(int count, std::function<void(HRESULT)> done) {
  auto outcome = std::make_shared<std::pair<int, HRESULT>>(count, S_OK);
  return [outcome, done = std::move(done)](HRESULT result) {
    if (outcome->first == 0) return;
    if (SUCCEEDED(outcome->second) && FAILED(result)) outcome->second = result;
    if (--outcome->first == 0) done(outcome->second);
  };
}

std::wstring landing_page(const ApplicationContext& context) {
  return wide(std::string(kAgentContentOrigin) + "/" + context.window.content);
}

}  // namespace

void ViewStartup::fail(std::string text) {
  failure = std::move(text);
  close_view();
  if (!recreating) {
    DestroyWindow(window.hwnd());
    return;
  }
  // The user was working in the window: say why it goes. The dialog runs a
  // modal loop, which must not start inside a WebView2 handler.
  window.poster()([this] {
    failure_dialog(window.hwnd(), *failure);
    DestroyWindow(window.hwnd());
  });
}

void ViewStartup::missing_runtime(const std::wstring& too_old) {
  window.show();
  missing_runtime_dialog(window.hwnd(), too_old);
  DestroyWindow(window.hwnd());
}

HRESULT ViewStartup::environment_created(HRESULT result, ICoreWebView2Environment* created) {
  if (!recreating && is_missing_runtime_error(result)) {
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
  // page API and is served; it is opened once the scripts of the backend
  // and of the keys are in place.
  auto ready = after_all(2, [this](HRESULT added) { scripts_added(added); });
  HRESULT wired =
      backend.attach(environment.Get(), view.Get(), context.page.global_script_api, ready);
  if (SUCCEEDED(wired)) {
    wired =
        guard_navigations(view.Get(), {context.window.label, context.policy,
                                       offline_view_url(context.window.content), open_on_desktop});
  }
  if (SUCCEEDED(wired)) {
    wired =
        keep_only_the_windows_keys(controller.Get(), view.Get(), developer_tools_enabled(), ready);
  }
  EventRegistrationToken token;
  auto step = [&wired](HRESULT next) {
    if (SUCCEEDED(wired)) wired = next;
  };
  if (SUCCEEDED(wired)) {
    step(view->add_ProcessFailed(
        callback<ICoreWebView2ProcessFailedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind;
              if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) process_failed(kind);
              return S_OK;
            })
            .Get(),
        &token));
    // The navigations that settle a reload for a hung page.
    step(view->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              UINT64 id = 0;
              if (SUCCEEDED(args->get_NavigationId(&id))) hang.navigation_starting(id);
              return S_OK;
            })
            .Get(),
        &token));
    step(
        view->add_ContentLoading(callback<ICoreWebView2ContentLoadingEventHandler>(
                                     [this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                                       hang.content_loading();
                                       return S_OK;
                                     })
                                     .Get(),
                                 &token));
    step(view->add_NavigationCompleted(
        callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              UINT64 id = 0;
              if (SUCCEEDED(args->get_NavigationId(&id))) hang.navigation_completed(id);
              return S_OK;
            })
            .Get(),
        &token));
  }
  if (FAILED(wired)) {
    fail("WebView2: " + hresult_text(wired));
    return S_OK;
  }
  // A dropped file would replace the page. Runtimes without the setting
  // raise NavigationStarting for it, which the guard refuses.
  ComPtr<ICoreWebView2Controller4> controller4;
  if (SUCCEEDED(controller.As(&controller4))) controller4->put_AllowExternalDrop(FALSE);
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
  if (HRESULT navigated = view->Navigate(landing_page(context).c_str()); FAILED(navigated)) {
    fail("WebView2 navigation: " + hresult_text(navigated));
    return;
  }
  recreating = false;
}

void ViewStartup::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (failure || !IsWindow(window.hwnd())) return;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The view is closed for good; a new one starts from the window's
      // queue, outside this handler.
      backend.document_lost();
      window.poster()([this] { recreate(); });
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Reported again every few seconds while the page hangs, and again
      // after the reload until the new document commits.
      if (hang.due()) reload_landing_page();
      return;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The runtime would show its error page.
      reload_landing_page();
      return;
    default:
      // A frame's, the GPU's or a utility process: the runtime recovers, and
      // the page stays.
      return;
  }
}

void ViewStartup::reload_landing_page() {
  backend.document_lost();
  hang.reloading();
  view->Navigate(landing_page(context).c_str());
}

void ViewStartup::recreate() {
  if (failure || !IsWindow(window.hwnd())) return;
  backend.document_lost();
  recreating = true;
  if (!recreations.allow(now())) {
    // A browser process that keeps exiting: a re-creation that failed.
    fail("WebView2 browser process: exited " + std::to_string(kMostRecreations + 1) +
         " times within " + std::to_string(kRecreationWindow.count()) + " s");
    return;
  }
  close_view();
  view.Reset();
  controller.Reset();
  environment.Reset();
  closed = false;
  hang = {};
  HRESULT started = start_environment ? start_environment() : E_UNEXPECTED;
  if (FAILED(started)) fail("WebView2 environment: " + hresult_text(started));
}

void ViewStartup::show_failure_dialog(HWND owner, const std::string& cause) {
  std::wstring text =
      L"Korvane stopped: its web view could not be started again.\n\n" + wide(cause);
  MessageBoxW(owner, text.c_str(), L"Error", MB_OK | MB_ICONERROR);
}

std::function<HRESULT()> environment_starter(const WebView2Loader& loader, std::wstring profile,
                                             ViewStartup& startup) {
  return [&loader, profile = std::move(profile), &startup] {
    return loader.create_environment(
        nullptr, profile.c_str(), environment_options(wide(kAgentContentScheme)).Get(),
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&startup](HRESULT result, ICoreWebView2Environment* environment) {
              return startup.environment_created(result, environment);
            })
            .Get());
  };
}

}  // namespace korvane::shell::win
