#pragma once
// The sink a call's reply is written into on WebKitGTK: the heap while the
// reply is small, a memfd once it is large, so that a large reply is written
// once, into the memory the web process will read (transport.h). The memfd
// grows by ftruncate and mremap: what is written is never copied again.
//
// A long reply goes in parts (AnswerSink::cut_here()): each is a JSON text
// of its own in a sealed memfd, handed over as soon as it is full, so that
// the web process parses it while the command writes the next.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/answer_sink.h"
#include "shell/gtk/transport.h"

namespace korvane::shell::gtk {

/// One part of a reply, sealed: the receiver owns `fd`.
struct AnswerPart {
  int fd = -1;
  /// 0 for the first part, then 1, 2, ...
  unsigned index = 0;
  /// How many containers the part opens again at its start: the depth at
  /// which its value joins the value of the parts before it.
  unsigned depth = 0;
};

/// Takes each part but the last as soon as it is sealed, on the writer's
/// thread.
using PartSender = std::function<void(AnswerPart part)>;

class MemfdAnswerSink final : public AnswerSink {
 public:
  /// Moves to a memfd once the reply needs `large_from` bytes or more. With
  /// a `send_part`, a part ends at the first place it may once it holds
  /// `part_bytes`.
  explicit MemfdAnswerSink(std::size_t large_from = kLargeAnswerBytes,
                           PartSender send_part = nullptr,
                           std::size_t part_bytes = kAnswerPartBytes);
  ~MemfdAnswerSink() override;

  /// Whether the bytes are in the memfd (a failed memfd keeps them on the heap).
  bool in_memfd() const { return fd_ >= 0; }
  /// How many parts have been handed to the sender.
  unsigned parts_sent() const { return index_; }

  /// Ends the text with a NUL byte, cuts the memfd to its size, seals it
  /// against any change and gives it as the last part; the sink is then
  /// empty. A part whose `fd` is -1 (the sink unchanged) when the bytes are
  /// not in a memfd or sealing fails.
  AnswerPart seal();

 private:
  void grow(std::size_t capacity) override;
  bool cut() override;
  bool move_to_memfd(std::size_t capacity);
  bool open_memfd(std::size_t capacity);
  /// Cuts the memfd to the text and its NUL byte and seals it; false (the
  /// bytes as they were, mapped again) when it cannot be sealed.
  bool seal_memfd();
  void unmap();

  std::size_t large_from_;
  PartSender send_part_;
  std::size_t part_bytes_;
  std::string heap_;  // sized to the capacity while the bytes are on the heap
  int fd_ = -1;
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  unsigned index_ = 0;  // of the part being written
  unsigned depth_ = 0;  // of the part being written
};

}  // namespace korvane::shell::gtk
