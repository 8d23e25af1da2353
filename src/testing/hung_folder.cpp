/*
 * Imitates a hung folder by parking threads on a condition variable. The constructor fills one
 * state shared by the whole process and installs wait_if_hung as the step hook; steps on a
 * matching path then sleep until answer() clears the flag and wakes them.
 */
#include "testing/hung_folder.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/path_rules.h"
#include "platform/bounded_steps.h"

namespace korvane::testing {
namespace {

// Shared with steps that may still wait after the test has ended: never
// destroyed.
struct HangState {
  std::mutex mutex;
  std::condition_variable answered;
  std::string folder;
  bool hanging = false;
  // Counts arrivals and is not lowered when steps are released; the next HungFolder sets it back
  // to zero.
  std::size_t held = 0;
};

HangState& state() {
  static auto* hang = new HangState;
  return *hang;
}

bool lies_in(const std::string& path, const std::string& folder) {
  if (!path.starts_with(folder)) return false;
  // The separator test keeps /a/bc from counting as inside /a/b.
  return path.size() == folder.size() || is_path_separator(path[folder.size()]);
}

void wait_if_hung(const std::string& path) {
  HangState& hang = state();
  std::unique_lock lock(hang.mutex);
  if (!hang.hanging || !lies_in(path, hang.folder)) return;
  ++hang.held;
  // Waiting releases the mutex, so answer() and further steps can take it meanwhile.
  hang.answered.wait(lock, [&] { return !hang.hanging; });
}

}  // namespace

HungFolder::HungFolder(std::string folder) {
  HangState& hang = state();
  {
    std::lock_guard lock(hang.mutex);
    hang.folder = std::move(folder);
    hang.hanging = true;
    hang.held = 0;
  }
  platform::set_step_hook(wait_if_hung);
}

HungFolder::~HungFolder() {
  // Must come before the wait, since held steps cannot return until the flag is cleared.
  answer();
  wait_for_no_stuck_step();
}

void HungFolder::answer() {
  HangState& hang = state();
  {
    std::lock_guard lock(hang.mutex);
    hang.hanging = false;
  }
  hang.answered.notify_all();
}

std::size_t HungFolder::steps_held() const {
  std::lock_guard lock(state().mutex);
  return state().held;
}

bool wait_for_no_stuck_step(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The count is read before the clock, so even a zero limit succeeds when nothing is stuck.
  while (platform::stuck_steps() != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

ScopedStepDeadline::ScopedStepDeadline(std::chrono::milliseconds deadline)
    : saved_(platform::step_deadline()) {
  platform::set_step_deadline(deadline);
}

ScopedStepDeadline::~ScopedStepDeadline() { platform::set_step_deadline(saved_); }

}  // namespace korvane::testing
