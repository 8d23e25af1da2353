#include "platform/cores.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

namespace korvane::platform {

std::size_t usable_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace korvane::platform
