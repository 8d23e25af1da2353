#pragma once
// Large replies through shared buffers. A reply's text posted as a web
// message is copied as UTF-16 (twice its size) and more than once on its way,
// and one message between the runtime's processes may not exceed 256 MiB; a
// scan of a real Community folder is tens of megabytes. So a reply of
// kLargeAnswerBytes or more is written into a buffer of the view's
// environment (ICoreWebView2Environment12::CreateSharedBuffer), which the
// page reads in place:
//
//   command's thread                 window's thread              top document's relay
//   ask for a buffer of N bytes  ->  CreateSharedBuffer(N)
//   write the text into its own  <-  a copy of its mapping handle
//   view of the buffer           ->  hold it as the reply, until the reply gate sends it:
//                                    PostSharedBufferToScript     -> kept by name, for its token
//                                    (read-only; additional data {"name","length","token"})
//                                    "<token> {"take":"<name>","id":N}" -> decoded once, released
//                                    Close()
//
// The name is 128 random bits and works once. Only the top document is ever
// sent a buffer. Without either interface (a runtime older than 1.0.1661.34),
// or when a step fails, the reply takes the string road like a small one.
// WebView2 objects stay on the window's thread: the command's thread only
// sees memory, through a file mapping handle of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer_sink.h"
#include "shell/webview2/sdk_win.h"

namespace korvane::shell::win {

/// Replies from this size on take a shared buffer where the runtime has them.
inline constexpr std::size_t kLargeAnswerBytes = 64 * 1024;

/// A buffer's memory as the thread that fills it sees it: a writable view of
/// its own of the buffer's file mapping, valid whatever the window's thread
/// does with the buffer meanwhile.
class AnswerBytes {
 public:
  /// Maps `mapping`, which it takes, for writing; nothing when that fails.
  static std::optional<AnswerBytes> map(HANDLE mapping, std::size_t size);
  AnswerBytes(AnswerBytes&& other) noexcept;
  AnswerBytes& operator=(AnswerBytes&& other) noexcept;
  ~AnswerBytes();

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  AnswerBytes(HANDLE mapping, char* data, std::size_t size)
      : mapping_(mapping), data_(data), size_(size) {}
  void reset();

  HANDLE mapping_ = nullptr;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

/// A buffer made for one reply, as the thread that fills it gets it.
struct AnswerBuffer {
  std::uint64_t number = 0;  ///< the buffer's number with SharedAnswers
  AnswerBytes bytes;
};

/// A reply's sink: on the heap while small, in a shared buffer from
/// kLargeAnswerBytes on, so that the command writes a large reply straight
/// where the page reads it. Buffers come from the window's thread
/// (`request`, waited for). A reply that outgrows its buffer moves to a new
/// one, with what is written so far, and the old one is closed (`release`):
/// both are held for that moment, which the scan's projection of its size
/// keeps rare. When no buffer can be had the sink stays on the heap and the
/// reply takes the string road.
class SharedAnswerSink final : public AnswerSink {
 public:
  /// A buffer of the given size, or nothing.
  using Request = std::function<std::optional<AnswerBuffer>(std::size_t size)>;
  /// Closes a buffer the sink will not hand over.
  using Release = std::function<void(std::uint64_t number)>;

  SharedAnswerSink(Request request, Release release);
  ~SharedAnswerSink() override;

  /// The number of the buffer that holds the reply, which the sink gives up;
  /// nothing when the reply is on the heap.
  std::optional<std::uint64_t> hand_over();

 private:
  void grow(std::size_t capacity) override;

  Request request_;
  Release release_;
  std::optional<AnswerBuffer> buffer_;
  char* heap_ = nullptr;
  bool refused_ = false;  ///< no buffer could be had: heap from now on
};

/// The shared buffers of one view, made, posted and closed on the window's
/// thread only.
class SharedAnswers {
 public:
  SharedAnswers() = default;
  SharedAnswers(const SharedAnswers&) = delete;
  SharedAnswers& operator=(const SharedAnswers&) = delete;
  /// Closes every buffer still held.
  ~SharedAnswers();

  /// Looks for the interfaces; nothing is made without both.
  void attach(ICoreWebView2Environment* environment, ICoreWebView2* view);
  bool available() const { return environment_ && view_; }

  /// A new buffer of `size` bytes for one reply, or nothing.
  std::optional<AnswerBuffer> create(std::size_t size);
  /// Buffer `number` holds a reply of `length` bytes whose id member is
  /// `id_member` ("\"id\":7").
  void filled(std::uint64_t number, std::size_t length, std::string id_member);
  /// Posts buffer `number` to the top document, for the relay whose token is
  /// `token`, and closes it. Gives the message to send next: the reply that
  /// names the buffer, or the reply's own text when posting failed.
  std::string post(std::uint64_t number, const std::string& token);
  /// Closes buffer `number` unsent.
  void drop(std::uint64_t number);
  /// Closes every buffer unsent.
  void drop_all();

 private:
  struct Held {
    ComPtr<ICoreWebView2SharedBuffer> buffer;
    std::size_t length = 0;
    std::string id_member;
  };

  ComPtr<ICoreWebView2Environment12> environment_;
  ComPtr<ICoreWebView2_17> view_;
  std::map<std::uint64_t, Held> held_;
  std::uint64_t last_ = 0;
};

/// The id member of a reply's head ("\"id\":7" of {"id":7,"ok":true,...).
std::string id_member_of(std::string_view head);

}  // namespace korvane::shell::win
