#pragma once
// Doubles of the SDK's shared-buffer interfaces for the tests and the
// benchmark, allocating as the runtime does: CreateSharedBuffer makes a
// section backed by the paging file and maps it into the process. The view
// records what PostSharedBufferToScript and PostWebMessageAsString receive,
// in order, as the top document would get them.

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "shell/webview2/fake_view_win.h"
#include "shell/webview2/sdk_win.h"
#include "shell/webview2/text_win.h"
#include "webview2_stubs.h"

namespace korvane::shell::win::doubles {

using fakes::allocated;
using fakes::FakeMessage;
using fakes::make;

// "Accessing properties of the object will fail with RO_E_CLOSED" once the
// buffer is closed.
constexpr HRESULT kClosed = static_cast<HRESULT>(0x80000013L);

class FakeSharedBuffer : public StubICoreWebView2SharedBuffer {
 public:
  explicit FakeSharedBuffer(UINT64 size) : size_(size) {
    mapping_ =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                           static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
    if (mapping_ != nullptr)
      bytes_ = static_cast<BYTE*>(MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, size));
  }
  bool valid() const { return bytes_ != nullptr; }
  HRESULT STDMETHODCALLTYPE get_Size(UINT64* value) override {
    if (closed) return kClosed;
    *value = size_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Buffer(BYTE** value) override {
    if (closed) return kClosed;
    *value = bytes_;
    return S_OK;
  }
  // "The returned handle is owned by the shared buffer object. You should not
  // call CloseHandle on it."
  HRESULT STDMETHODCALLTYPE get_FileMappingHandle(HANDLE* value) override {
    if (closed) return kClosed;
    *value = mapping_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    if (!closed) {
      UnmapViewOfFile(bytes_);
      CloseHandle(mapping_);
      closed = true;
    }
    return S_OK;
  }
  bool closed = false;

 protected:
  ~FakeSharedBuffer() override { Close(); }

 private:
  UINT64 size_;
  HANDLE mapping_ = nullptr;
  BYTE* bytes_ = nullptr;
};

class FakeEnvironment : public StubICoreWebView2Environment12 {
 public:
  HRESULT STDMETHODCALLTYPE CreateSharedBuffer(UINT64 size,
                                               ICoreWebView2SharedBuffer** value) override {
    if (FAILED(create)) return create;
    ComPtr<FakeSharedBuffer> buffer;
    buffer.Attach(new FakeSharedBuffer(size));
    if (!buffer->valid()) return E_OUTOFMEMORY;
    sizes.push_back(size);
    made.push_back(buffer);
    *value = buffer.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!shared_buffers && iid == __uuidof(ICoreWebView2Environment12)) {
      *out = nullptr;
      return E_NOINTERFACE;  // a runtime older than 1.0.1661.34
    }
    return StubICoreWebView2Environment12::QueryInterface(iid, out);
  }
  bool shared_buffers = true;
  HRESULT create = S_OK;
  std::vector<UINT64> sizes;
  std::vector<ComPtr<FakeSharedBuffer>> made;
};

// What the top document got, in order: a buffer (its access, additional
// data and the bytes it held then) or a web message.
struct Delivery {
  bool buffer = false;
  COREWEBVIEW2_SHARED_BUFFER_ACCESS access = COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_WRITE;
  std::string data;
  std::string bytes;
  std::string message;
};

class FakeView : public StubICoreWebView2_17 {
 public:
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken*) override {
    on_message = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken*) override {
    on_navigation = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken*) override {
    on_content_loading = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken*) override {
    on_navigation_completed = handler;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = allocated(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    delivered.push_back(Delivery{.message = narrow(text)});
    return S_OK;
  }
  // "If a string is provided as additionalDataAsJson but it is not a valid
  // JSON string, the API will fail with E_INVALIDARG"; "If the shared buffer
  // is already closed, the API will fail with RO_E_CLOSED".
  HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(ICoreWebView2SharedBuffer* buffer,
                                                     COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
                                                     LPCWSTR data) override {
    if (FAILED(post_buffer)) return post_buffer;
    const std::string json = narrow(data);
    if (!nlohmann::json::accept(json)) return E_INVALIDARG;
    UINT64 size = 0;
    BYTE* bytes = nullptr;
    if (FAILED(buffer->get_Size(&size)) || FAILED(buffer->get_Buffer(&bytes))) return kClosed;
    // The page's view is the renderer's memory: a benchmark keeps no copy.
    delivered.push_back(
        Delivery{true,
                 access,
                 json,
                 keep_bytes ? std::string(reinterpret_cast<char*>(bytes), size) : std::string(),
                 {}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!shared_buffers && iid == __uuidof(ICoreWebView2_17)) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return StubICoreWebView2_17::QueryInterface(iid, out);
  }

  bool shared_buffers = true;
  bool keep_bytes = true;
  HRESULT post_buffer = S_OK;
  std::string source;
  std::vector<Delivery> delivered;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> on_message;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> on_navigation;
  ComPtr<ICoreWebView2ContentLoadingEventHandler> on_content_loading;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> on_navigation_completed;
};

}  // namespace korvane::shell::win::doubles
