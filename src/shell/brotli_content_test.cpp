#include <gtest/gtest.h>

#include "shell/embedded_content.h"

namespace korvane::shell {
namespace {

TEST(EmbeddedContentTest, CorruptOrTruncatedStreamsDoNotDecode) {
  // "hello" compressed, then damaged three ways.
  const std::string_view good("\x0b\x02\x80\x68\x65\x6c\x6c\x6f\x03", 9);
  ASSERT_EQ(brotli_decompress(good), "hello");
  EXPECT_FALSE(brotli_decompress(good.substr(0, 5)).has_value());
  EXPECT_FALSE(brotli_decompress(std::string(good) + "x").has_value());
  EXPECT_FALSE(brotli_decompress("\xff\xff\xff\xff").has_value());
  EXPECT_FALSE(brotli_decompress("").has_value());
}

}  // namespace
}  // namespace korvane::shell
