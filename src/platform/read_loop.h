#pragma once
// The read loop both implementations of the platform layer share. Not part of
// the platform's interface.

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/result.h"

namespace korvane::platform {

/// Reads at most `limit` bytes of a file into the start of `buffer` through
/// `read_some(into, most)` (a Result<std::size_t>, 0 at the end); returns the
/// count read. A file of `size_at_open` bytes (its size when it was opened) is
/// read to that size and no further: that is the whole file as it stood, and
/// one more read to see its end would cost a system call a file. A size of 0
/// promises nothing (some kernel files report it), so such a file is read to
/// its end. `buffer` only grows: the size it already has is reused as it is.
template <class ReadSome>
Result<std::size_t> read_prefix(std::string& buffer, std::size_t limit, std::size_t size_at_open,
                                ReadSome read_some) {
  const std::size_t wanted = size_at_open > 0 && size_at_open < limit ? size_at_open : limit;
  const std::size_t first = std::min(wanted, size_at_open);
  if (buffer.size() < first) buffer.resize(first);
  std::size_t count = 0;
  while (count < wanted) {
    if (count == buffer.size()) {
      // Doubling from 64 KiB keeps a file of unknown size to a few steps.
      const std::size_t step = std::max<std::size_t>(count, 65536);
      buffer.resize(count + std::min(wanted - count, step));
    }
    const std::size_t most = std::min(wanted, buffer.size()) - count;
    auto got = read_some(buffer.data() + count, most);
    if (!got) return Unexpected{got.error()};
    if (*got == 0) break;
    count += *got;
  }
  return count;
}

}  // namespace korvane::platform
