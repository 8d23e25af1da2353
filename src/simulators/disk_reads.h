#pragma once
// Whether a scan's manifests are coming from a disk rather than from the
// system's caches, told from the reads that missed the caches.

#include <array>
#include <atomic>
#include <cstddef>

namespace korvane {

/// A disk is taken to be read once kMisses reads among kSpan jobs in a row
/// missed the caches: at the start of a cold scan, within its first few
/// reads. A warm scan also misses now and then, a file pushed out of the
/// caches here and there, and bringing in every reader for those would
/// crowd the cores for the rest of it. Safe to use from any thread.
class DiskReads {
 public:
  static constexpr std::size_t kMisses = 8;
  static constexpr std::size_t kSpan = 256;

  /// Job `job` missed the caches; true once a disk is taken to be read.
  bool note_miss(std::size_t job) {
    const std::size_t n = misses_.fetch_add(1);
    // The slot last held the job of the miss kMisses - 1 before this one.
    const std::size_t earlier = recent_[n % recent_.size()].exchange(job);
    const std::size_t apart = job > earlier ? job - earlier : earlier - job;
    if (n + 1 >= kMisses && apart < kSpan) seen_.store(true, std::memory_order_relaxed);
    return seen();
  }

  bool seen() const { return seen_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::size_t> misses_{0};
  std::array<std::atomic<std::size_t>, kMisses - 1> recent_{};
  std::atomic<bool> seen_{false};
};

}  // namespace korvane
