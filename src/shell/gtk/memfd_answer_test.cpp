#include "shell/gtk/memfd_answer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace korvane::shell::gtk {
namespace {

// The text a sealed descriptor holds, read as the web process reads it.
std::string read_sealed(int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return "<no stat>";
  const auto size = static_cast<std::size_t>(status.st_size);
  void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) return "<no map>";
  std::string text(static_cast<const char*>(bytes), size);
  munmap(bytes, size);
  return text;
}

TEST(MemfdAnswerSinkTest, ASmallReplyStaysOnTheHeap) {
  MemfdAnswerSink out(4096);
  out += std::string(4000, 's');
  EXPECT_FALSE(out.in_memfd());
  EXPECT_EQ(out.seal(), -1);  // the small way: the text stays
  EXPECT_EQ(out.view(), std::string(4000, 's'));
}

// Written through many growths past the threshold, the text is whole in one
// sealed memfd of its exact size, NUL-terminated, that no one can change;
// also when advice split the mapping, which then cannot be remapped whole.
TEST(MemfdAnswerSinkTest, ALargeReplyIsSealedInAMemfdOfItsSize) {
  MemfdAnswerSink out(4096);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string piece = "{\"n\":" + std::to_string(i) + ",\"t\":\"caf\xC3\xA9\"},";
    out += piece;
    expected += piece;
    if (i == 10) out.reserve(1 << 16);  // a writer that knows it is large
    if (i == 5000) {
      // Advice on the room past the end splits the mapping in two parts.
      const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
      const auto end =
          (reinterpret_cast<std::uintptr_t>(out.data() + out.size()) + page - 1) & ~(page - 1);
      const auto room_end = reinterpret_cast<std::uintptr_t>(out.room_end()) & ~(page - 1);
      if (room_end > end) {
        ASSERT_EQ(madvise(reinterpret_cast<void*>(end), room_end - end, MADV_NOHUGEPAGE), 0);
      }
    }
  }
  ASSERT_TRUE(out.in_memfd());
  EXPECT_EQ(out.view(), expected);
  const int fd = out.seal();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(out.in_memfd());
  EXPECT_EQ(read_sealed(fd), expected + '\0');
  EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_EQ(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED);
  EXPECT_NE(ftruncate(fd, 1), 0);
  close(fd);
}

}  // namespace
}  // namespace korvane::shell::gtk
