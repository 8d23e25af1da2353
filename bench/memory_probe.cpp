#include "memory_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

namespace korvane::bench {
namespace {

// The benchmark is single-threaded; plain counters keep the count cheap.
// The scan allocates from several threads at once.
std::atomic<std::uint64_t> g_held{0};
std::atomic<std::uint64_t> g_peak{0};

std::optional<std::uint64_t> status_kilobytes(const std::string& status, const char* key) {
  const auto at = status.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtoull(status.c_str() + at + std::char_traits<char>::length(key), nullptr, 10);
}

}  // namespace

std::optional<ResidentFigures> resident_figures() {
  std::ifstream in("/proc/self/status");
  if (!in) return std::nullopt;
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto rss = status_kilobytes(status, "VmRSS:");
  const auto hwm = status_kilobytes(status, "VmHWM:");
  if (!rss || !hwm) return std::nullopt;
  return ResidentFigures{*rss * 1024, *hwm * 1024};
}

bool reset_resident_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return out.good();
}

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
