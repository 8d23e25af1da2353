#include "shell/webview2/shared_answers_win.h"

#include <bcrypt.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/json_writer.h"
#include "shell/webview2/text_win.h"

namespace korvane::shell::win {

namespace {

// The end of a reply that failed on its way, as the page API words it.
constexpr const char* kLost =
    R"(,"ok":false,"error":"the answer was lost on its way to the page"})";

/// 128 random bits in hex: a name nobody can guess.
std::optional<std::string> one_time_name() {
  unsigned char bytes[16];
  if (!BCRYPT_SUCCESS(
          BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name;
  for (unsigned char byte : bytes) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  return name;
}

}  // namespace

std::optional<AnswerBytes> AnswerBytes::map(HANDLE mapping, std::size_t size) {
  void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size);
  if (data == nullptr) {
    CloseHandle(mapping);
    return std::nullopt;
  }
  return AnswerBytes(mapping, static_cast<char*>(data), size);
}

AnswerBytes::AnswerBytes(AnswerBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

AnswerBytes& AnswerBytes::operator=(AnswerBytes&& other) noexcept {
  if (this != &other) {
    reset();
    mapping_ = std::exchange(other.mapping_, nullptr);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

AnswerBytes::~AnswerBytes() { reset(); }

void AnswerBytes::reset() {
  if (data_ != nullptr) UnmapViewOfFile(data_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

SharedAnswerSink::SharedAnswerSink(Request request, Release release)
    : request_(std::move(request)), release_(std::move(release)) {}

SharedAnswerSink::~SharedAnswerSink() {
  std::free(heap_);
  if (buffer_) release_(buffer_->number);
}

std::optional<std::uint64_t> SharedAnswerSink::hand_over() {
  if (!buffer_) return std::nullopt;
  const std::uint64_t number = buffer_->number;
  buffer_.reset();  // unmaps this thread's view: the page reads the buffer itself
  set_storage(nullptr, 0);
  clear();
  return number;
}

void SharedAnswerSink::grow(std::size_t capacity) {
  if (capacity >= kLargeAnswerBytes && !refused_) {
    if (std::optional<AnswerBuffer> bigger = request_(capacity)) {
      std::memcpy(bigger->bytes.data(), data(), size());
      if (buffer_) release_(buffer_->number);
      std::free(std::exchange(heap_, nullptr));
      buffer_ = std::move(bigger);
      set_storage(buffer_->bytes.data(), buffer_->bytes.size());
      return;
    }
    refused_ = true;
  }
  if (buffer_) {
    // Back to the heap from a buffer: rare, when a larger one is refused.
    char* moved = static_cast<char*>(std::malloc(capacity));
    if (moved == nullptr) throw std::bad_alloc();
    std::memcpy(moved, data(), size());
    release_(buffer_->number);
    buffer_.reset();
    heap_ = moved;
  } else {
    char* grown = static_cast<char*>(std::realloc(heap_, capacity));
    if (grown == nullptr) throw std::bad_alloc();
    heap_ = grown;
  }
  set_storage(heap_, capacity);
}

SharedAnswers::~SharedAnswers() {
  for (auto& [number, held] : held_) held.buffer->Close();
}

void SharedAnswers::attach(ICoreWebView2Environment* environment, ICoreWebView2* view) {
  environment_.Reset();
  view_.Reset();
  ComPtr<ICoreWebView2Environment12> environment12;
  ComPtr<ICoreWebView2_17> view17;
  if (environment == nullptr || view == nullptr ||
      FAILED(environment->QueryInterface(IID_PPV_ARGS(&environment12))) ||
      FAILED(view->QueryInterface(IID_PPV_ARGS(&view17)))) {
    return;
  }
  environment_ = std::move(environment12);
  view_ = std::move(view17);
}

std::optional<AnswerBuffer> SharedAnswers::create(std::size_t size) {
  if (!available()) return std::nullopt;
  ComPtr<ICoreWebView2SharedBuffer> buffer;
  if (FAILED(environment_->CreateSharedBuffer(size, &buffer)) || !buffer) return std::nullopt;
  // The buffer owns its handle; the filling thread gets a copy of its own,
  // which keeps the memory mapped even if the buffer is closed meanwhile.
  HANDLE mapping = nullptr;
  HANDLE copy = nullptr;
  if (FAILED(buffer->get_FileMappingHandle(&mapping)) || mapping == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), mapping, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    buffer->Close();
    return std::nullopt;
  }
  std::optional<AnswerBytes> bytes = AnswerBytes::map(copy, size);
  if (!bytes) {
    buffer->Close();
    return std::nullopt;
  }
  held_.emplace(++last_, Held{std::move(buffer)});
  return AnswerBuffer{last_, std::move(*bytes)};
}

void SharedAnswers::filled(std::uint64_t number, std::size_t length, std::string id_member) {
  auto found = held_.find(number);
  if (found == held_.end()) return;
  found->second.length = length;
  found->second.id_member = std::move(id_member);
}

std::string SharedAnswers::post(std::uint64_t number, const std::string& token) {
  std::string message = token + " ";
  auto found = held_.find(number);
  if (found == held_.end()) return message + "{\"id\":null" + kLost;
  Held held = std::move(found->second);
  held_.erase(found);
  std::optional<std::string> name = one_time_name();
  if (name && view_) {
    std::string data =
        "{\"name\":\"" + *name + "\",\"length\":" + std::to_string(held.length) + ",\"token\":";
    StringSink quoted;
    append_json_string(quoted, token);
    data += quoted.take() + '}';
    if (SUCCEEDED(view_->PostSharedBufferToScript(
            held.buffer.Get(), COREWEBVIEW2_SHARED_BUFFER_ACCESS_READ_ONLY, wide(data).c_str()))) {
      // The page's view of the buffer lives on without it.
      held.buffer->Close();
      return message + "{\"take\":\"" + *name + "\"," + held.id_member + '}';
    }
  }
  // The string road, with the text read back from the buffer.
  BYTE* bytes = nullptr;
  if (SUCCEEDED(held.buffer->get_Buffer(&bytes)) && bytes != nullptr) {
    message.append(reinterpret_cast<const char*>(bytes), held.length);
  } else {
    message += '{' + held.id_member + kLost;
  }
  held.buffer->Close();
  return message;
}

void SharedAnswers::drop(std::uint64_t number) {
  auto found = held_.find(number);
  if (found == held_.end()) return;
  found->second.buffer->Close();
  held_.erase(found);
}

void SharedAnswers::drop_all() {
  for (auto& [number, held] : held_) held.buffer->Close();
  held_.clear();
}

std::string id_member_of(std::string_view head) {
  // The head starts {"id":N, and N is a number or null.
  std::size_t comma = head.find(',');
  if (head.empty() || head.front() != '{' || comma == std::string_view::npos) return "\"id\":null";
  return std::string(head.substr(1, comma - 1));
}

}  // namespace korvane::shell::win
