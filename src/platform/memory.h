#pragma once

#include <cstddef>

namespace korvane::platform {

/// Hints that the untouched buffer [data, data + size), about to be filled,
/// should be backed by large pages: the first write to each small page of a
/// fresh buffer costs a fault, and a scan's answer is tens of megabytes. Only
/// a hint; nothing fails.
void prefer_large_pages(void* data, std::size_t size);

}  // namespace korvane::platform
