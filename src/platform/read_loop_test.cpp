/*
 * Drives read_prefix with in-memory readers instead of real files: one whose content grows on
 * every read, one that ends before the size given at open, and one that fails. The checks cover
 * the returned count and the bytes left at the start of the buffer.
 */
#include "platform/read_loop.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane::platform {
namespace {

// A file that another program keeps appending to: every read finds more.
struct GrowingFile {
  std::string content;
  std::size_t position = 0;
  Result<std::size_t> read_some(char* into, std::size_t most) {
    // Growing before each read leaves something to return every time, so only read_prefix's own
    // bound can end the loop.
    content += std::string(100, 'z');  // written by someone else meanwhile
    const std::size_t n = std::min(most, content.size() - position);
    content.copy(into, n, position);
    position += n;
    return n;
  }
};

TEST(ReadPrefix, StopsAtTheSizeTheFileHadWhenOpened) {
  struct Case {
    const char* name;
    std::size_t size_at_open, limit, expected;
  };
  const Case cases[] = {
      {"smaller than the limit", 1000, 4096, 1000},
      {"larger than the limit", 5000, 4096, 4096},
      {"no size known: read on to the limit", 0, 4096, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GrowingFile file{std::string(c.size_at_open, 'a')};
    std::string buffer;
    // With no size known, each call yields 100 bytes, so reaching 4096 takes 41 calls, the last
    // cut to 96.
    auto count = read_prefix(buffer, c.limit, c.size_at_open, [&](char* into, std::size_t most) {
      return file.read_some(into, most);
    });
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, c.expected);
    EXPECT_EQ(std::string_view(buffer.data(), *count),
              std::string_view(file.content).substr(0, c.expected));
  }
}

TEST(ReadPrefix, AFileCutShorterEndsAtItsEndAndAnErrorStopsTheRead) {
  std::string buffer(8, 'x');  // a buffer from an earlier, shorter read
  const std::string content = "only this";
  std::size_t at = 0;
  // The size promises 1000 bytes but 9 arrive, and the next read returns 0. The buffer has grown
  // to 1000 by then, so only the count tells which bytes are valid.
  auto shorter =
      read_prefix(buffer, 4096, 1000, [&](char* into, std::size_t most) -> Result<std::size_t> {
        const std::size_t n = std::min(most, content.size() - at);
        content.copy(into, n, at);
        at += n;
        return n;
      });
  ASSERT_TRUE(shorter.has_value());
  EXPECT_EQ(std::string_view(buffer.data(), *shorter), content);

  auto failed = read_prefix(buffer, 4096, 10, [](char*, std::size_t) -> Result<std::size_t> {
    return system_failure(5);
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, 5);
}

}  // namespace
}  // namespace korvane::platform
