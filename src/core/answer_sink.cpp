#include "core/answer_sink.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace korvane {

void AnswerSink::grow_for(std::size_t bytes) {
  grow(std::max(size_ + bytes, capacity_ + capacity_ / 2 + 64));
}

std::string StringSink::take() {
  text_.resize(size());
  std::string text = std::move(text_);
  text_.clear();
  set_storage(text_.data(), text_.size());
  clear();
  return text;
}

void StringSink::release() {
  std::string().swap(text_);
  set_storage(text_.data(), 0);
  clear();
}

void StringSink::grow(std::size_t capacity) {
  // Only what is asked: a string fills its new room with zeros, and room
  // beyond the answer would cost fresh memory for nothing.
  text_.resize(capacity);
  set_storage(text_.data(), text_.size());
}

void StringSink::prepare(std::size_t total) {
  text_.reserve(total);
  set_storage(text_.data(), text_.size());
}

HeapSink::~HeapSink() { std::free(data()); }

void HeapSink::grow(std::size_t capacity) {
  void* bytes = std::realloc(data(), capacity);
  if (bytes == nullptr) throw std::bad_alloc();
  set_storage(static_cast<char*>(bytes), capacity);
}

}  // namespace korvane
