#include "platform/memory.h"

namespace korvane::platform {

// Large pages need a privilege ordinary users lack; there is nothing to hint.
void prefer_large_pages(void*, std::size_t) {}

}  // namespace korvane::platform
