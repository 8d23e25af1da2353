#include "shell/gtk/memfd_answer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace korvane::shell::gtk {
namespace {

std::size_t whole_pages(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

}  // namespace

MemfdAnswerSink::MemfdAnswerSink(std::size_t large_from, PartSender send_part,
                                 std::size_t part_bytes)
    : large_from_(large_from), send_part_(std::move(send_part)), part_bytes_(part_bytes) {}

MemfdAnswerSink::~MemfdAnswerSink() {
  unmap();
  if (fd_ >= 0) close(fd_);
}

void MemfdAnswerSink::unmap() {
  if (mapping_ != nullptr) munmap(mapping_, mapped_);
  mapping_ = nullptr;
  mapped_ = 0;
}

bool MemfdAnswerSink::open_memfd(std::size_t capacity) {
  const int fd = memfd_create("korvane-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return false;
  void* mapping = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(capacity)) == 0) {
    mapping = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (mapping == MAP_FAILED) {
    close(fd);
    return false;
  }
  fd_ = fd;
  mapping_ = mapping;
  mapped_ = capacity;
  set_storage(static_cast<char*>(mapping_), mapped_);
  if (send_part_) set_cut_from(part_bytes_);
  return true;
}

bool MemfdAnswerSink::move_to_memfd(std::size_t capacity) {
  std::string small = std::move(heap_);
  const std::size_t bytes = size();
  if (!open_memfd(capacity)) {
    heap_ = std::move(small);
    return false;
  }
  // The bytes on the heap are a small reply's at most: this is the one copy.
  std::memcpy(mapping_, small.data(), bytes);
  return true;
}

void MemfdAnswerSink::grow(std::size_t capacity) {
  if (fd_ < 0) {
    if (capacity >= large_from_ && move_to_memfd(whole_pages(capacity))) return;
    // Small, or no memfd to be had: the heap, and the reply goes the small way.
    heap_.resize(capacity);
    heap_.resize(heap_.capacity());
    set_storage(heap_.data(), heap_.size());
    return;
  }
  // The file grows first, then its mapping, which the kernel may move
  // without copying a byte. A mapping that advice has split in parts (a
  // writer may ask for large pages past the end) cannot be remapped whole:
  // the file is then mapped afresh, which copies nothing either.
  const std::size_t bigger = whole_pages(capacity);
  if (ftruncate(fd_, static_cast<off_t>(bigger)) != 0) throw std::bad_alloc();
  void* moved = mremap(mapping_, mapped_, bigger, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    moved = mmap(nullptr, bigger, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    munmap(mapping_, mapped_);
  }
  mapping_ = moved;
  mapped_ = bigger;
  set_storage(static_cast<char*>(mapping_), mapped_);
}

bool MemfdAnswerSink::seal_memfd() {
  *this += '\0';  // the reader takes a C string
  const std::size_t bytes = size();
  // Cut to the text, then no writable mapping may remain for the seals.
  bool sealed = ftruncate(fd_, static_cast<off_t>(bytes)) == 0;
  if (sealed) {
    unmap();
    // The web process gets a text nobody can change or resize under it.
    sealed = fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (!sealed) {
      void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (mapping == MAP_FAILED) throw std::bad_alloc();
      mapping_ = mapping;
      mapped_ = bytes;
      set_storage(static_cast<char*>(mapping_), mapped_);
    }
  }
  if (!sealed) set_end(data() + bytes - 1);  // without the NUL byte
  return sealed;
}

bool MemfdAnswerSink::cut() {
  if (fd_ < 0) return false;
  // The part closes what is open; the next opens it again.
  const std::size_t before = size();
  std::size_t depth = 0;
  for (auto level = nesting().rbegin(); level != nesting().rend(); ++level) {
    *this += level->close;
    depth += level->close.size();
  }
  const std::size_t room_left = capacity() - before;
  if (!seal_memfd()) {
    set_end(data() + before);
    set_cut_from(static_cast<std::size_t>(-1));  // one text, then
    return false;
  }
  const AnswerPart part{fd_, index_, depth_};
  fd_ = -1;
  count_handed_over(before);
  clear();
  set_storage(nullptr, 0);
  send_part_(part);
  ++index_;
  depth_ = static_cast<unsigned>(depth);
  // What the writer reserved for the rest goes on in the next part.
  if (!open_memfd(whole_pages(std::max(room_left, 2 * part_bytes_)))) throw std::bad_alloc();
  for (const Nesting& level : nesting()) *this += level.reopen;
  return true;
}

AnswerPart MemfdAnswerSink::seal() {
  if (fd_ < 0 || !seal_memfd()) return {};
  const AnswerPart part{fd_, index_, depth_};
  fd_ = -1;
  clear();
  set_storage(nullptr, 0);
  return part;
}

}  // namespace korvane::shell::gtk
