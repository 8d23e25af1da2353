#pragma once
// A file system that stops answering under one folder, for the tests of
// every system: the platform layer's step hook makes each bounded step on
// that folder, or below it, wait on its own thread until the test lets the
// file system answer again. Linux tests also hang a real FUSE mount; Wine
// cannot mount one.

#include <chrono>
#include <cstddef>
#include <string>

namespace korvane::testing {

class HungFolder {
 public:
  /// From now on every bounded step on `folder` or below it waits. Only one
  /// at a time.
  explicit HungFolder(std::string folder);
  /// Answers, and waits a while for the steps left behind to return.
  ~HungFolder();
  HungFolder(const HungFolder&) = delete;
  HungFolder& operator=(const HungFolder&) = delete;

  /// The file system answers again: the waiting steps go on.
  void answer();
  /// How many steps came to the folder while it hung.
  std::size_t steps_held() const;
};

/// Waits until no step is stuck any more; false after `limit`.
bool wait_for_no_stuck_step(std::chrono::milliseconds limit = std::chrono::seconds(10));

/// Sets the step deadline for one test and puts the build's back afterwards.
class ScopedStepDeadline {
 public:
  explicit ScopedStepDeadline(std::chrono::milliseconds deadline);
  ~ScopedStepDeadline();
  ScopedStepDeadline(const ScopedStepDeadline&) = delete;
  ScopedStepDeadline& operator=(const ScopedStepDeadline&) = delete;

 private:
  std::chrono::milliseconds saved_;
};

}  // namespace korvane::testing
