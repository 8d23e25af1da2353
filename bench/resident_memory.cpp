// The resident side of memory_probe.h, apart from the heap counting so that
// a benchmark may measure the one without the other's cost.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "memory_probe.h"

namespace korvane::bench {
namespace {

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

}  // namespace korvane::bench
