#include "memory_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace korvane::bench {
namespace {

// The benchmark is single-threaded; plain counters keep the count cheap.
// The scan allocates from several threads at once.
std::atomic<std::uint64_t> g_held{0};
std::atomic<std::uint64_t> g_peak{0};

}  // namespace

std::uint64_t heap_bytes_held() { return g_held; }
std::uint64_t heap_peak_bytes() { return g_peak; }
void reset_heap_peak() { g_peak = g_held.load(); }

}  // namespace korvane::bench

// Every other form of operator new and delete forwards to these two.
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  const std::uint64_t held = korvane::bench::g_held += malloc_usable_size(p);
  std::uint64_t peak = korvane::bench::g_peak.load();
  while (held > peak && !korvane::bench::g_peak.compare_exchange_weak(peak, held)) {
  }
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  korvane::bench::g_held -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
