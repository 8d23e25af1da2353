#pragma once
// The WebView2 SDK's header as mingw-w64 needs it, and the small COM helpers
// the backend and its tests share: reference-counted objects implementing
// SDK interfaces, and event handlers made from lambdas.

#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>

#include <atomic>
#include <functional>
#include <tuple>
#include <utility>

// Generated from WebView2.h (cmake/WebView2.cmake): lets __uuidof, and so
// ComPtr::As, name every interface of the SDK.
#include "webview2_uuids.h"

namespace korvane::shell::win {

using Microsoft::WRL::ComPtr;

/// A COM object implementing `Interfaces`, reference counted from 1.
template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    if (iid == __uuidof(IUnknown)) *out = static_cast<IUnknown*>(static_cast<First*>(this));
    ((iid == __uuidof(Interfaces) ? (*out = static_cast<Interfaces*>(this), true) : false) || ...);
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 protected:
  virtual ~ComObject() = default;

 private:
  std::atomic<ULONG> references_{1};
};

/// Wraps a new COM object in a ComPtr without counting it twice.
template <class T, class... Args>
ComPtr<T> make_com(Args&&... args) {
  ComPtr<T> object;
  object.Attach(new T(std::forward<Args>(args)...));
  return object;
}

template <class Handler, class Signature = decltype(&Handler::Invoke)>
class Callback;

/// An event or completion handler whose Invoke calls a function.
template <class Handler, class... Args>
class Callback<Handler, HRESULT (STDMETHODCALLTYPE Handler::*)(Args...)>
    : public ComObject<Handler> {
 public:
  explicit Callback(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  std::function<HRESULT(Args...)> function_;
};

template <class Handler, class F>
ComPtr<Handler> callback(F&& function) {
  ComPtr<Handler> handler;
  handler.Attach(new Callback<Handler>(std::forward<F>(function)));
  return handler;
}

}  // namespace korvane::shell::win
