#pragma once

#include <cstddef>

namespace korvane::platform {

/// The processors this process may run on: fewer than the machine has when
/// it is pinned to some (an affinity mask, a container's CPU set). At least 1.
std::size_t usable_cores();

}  // namespace korvane::platform
