#pragma once
// The read loop both implementations of the platform layer share. Not part of
// the platform's interface.

#include <algorithm>
#include <cstddef>
#include <string>

#include "core/result.h"

namespace korvane::platform {

/// Reads into the start of `buffer` until `wanted` bytes are in or
/// `read_some(into, most)` (a Result<std::size_t>) reports the end with 0;
/// returns the count read. `buffer` only grows: the size it already has is
/// reused as it is, and a first step of `first_step` bytes (a file's size,
/// when known) reads a whole file with one call.
template <class ReadSome>
Result<std::size_t> read_into(std::string& buffer, std::size_t wanted, std::size_t first_step,
                              ReadSome read_some) {
  const std::size_t first = std::min(wanted, first_step);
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
