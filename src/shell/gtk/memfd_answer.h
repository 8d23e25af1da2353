#pragma once
// The sink a call's reply is written into on WebKitGTK: the heap while the
// reply is small, a memfd once it is large, so that a large reply is written
// once, into the memory the web process will read (transport.h). The memfd
// grows by ftruncate and mremap: what is written is never copied again.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/answer_sink.h"
#include "shell/gtk/transport.h"

namespace korvane::shell::gtk {

class MemfdAnswerSink final : public AnswerSink {
 public:
  /// Moves to a memfd once the reply needs `large_from` bytes or more.
  explicit MemfdAnswerSink(std::size_t large_from = kLargeAnswerBytes);
  ~MemfdAnswerSink() override;

  /// Whether the bytes are in the memfd (a failed memfd keeps them on the heap).
  bool in_memfd() const { return fd_ >= 0; }

  /// Ends the text with a NUL byte, cuts the memfd to its size, seals it
  /// against any change and gives its descriptor; the sink is then empty.
  /// -1 (the sink unchanged) when the bytes are not in a memfd or sealing
  /// fails.
  int seal();

 private:
  void grow(std::size_t capacity) override;
  bool move_to_memfd(std::size_t capacity);
  void unmap();

  std::size_t large_from_;
  std::string heap_;  // sized to the capacity while the bytes are on the heap
  int fd_ = -1;
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace korvane::shell::gtk
