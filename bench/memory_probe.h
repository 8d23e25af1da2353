#pragma once
// Two honest views of a measurement's memory:
//  - resident: the kernel's peak resident set (VmHWM) against the resident
//    set when the measurement began (VmRSS), in a process that has done
//    nothing else, so that no memory freed earlier is silently reused;
//  - heap: the peak of bytes held through operator new (usable sizes as the
//    allocator gives them), counted by a replacement operator new.

#include <cstdint>
#include <optional>

namespace korvane::bench {

struct ResidentFigures {
  std::uint64_t current = 0;  ///< VmRSS, bytes
  std::uint64_t peak = 0;     ///< VmHWM, bytes
};

std::optional<ResidentFigures> resident_figures();

/// Sets the peak resident figure back to the current one (Linux clear_refs);
/// false when the system does not allow it.
bool reset_resident_peak();

std::uint64_t heap_bytes_held();
std::uint64_t heap_peak_bytes();
/// Sets the heap peak back to what is held now.
void reset_heap_peak();

}  // namespace korvane::bench
