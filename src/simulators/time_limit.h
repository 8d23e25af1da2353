#pragma once
// Waiting on the file system for a bounded time. A folder on a network mount
// whose server is gone, or on an automount that cannot be mounted, can block
// the first call that touches it for minutes; nothing the agent lists is
// worth that.

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace korvane {

/// Runs every job on a thread of its own, all at once, and waits for them
/// together for at most `limit`. A job that has not finished by then gives
/// nothing and is left to end on its own, so a job must own everything it
/// uses (capture by value).
template <class T>
std::vector<std::optional<T>> run_within(std::vector<std::function<T()>> jobs,
                                         std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::future<T>> answers;
  answers.reserve(jobs.size());
  for (auto& job : jobs) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    answers.push_back(task->get_future());
    try {
      std::thread([task] { (*task)(); }).detach();
    } catch (const std::system_error&) {
      // No thread to be had: run it here rather than not at all.
      (*task)();
    }
  }
  std::vector<std::optional<T>> out;
  out.reserve(answers.size());
  for (auto& answer : answers) {
    if (answer.wait_until(deadline) == std::future_status::ready) {
      out.push_back(answer.get());
    } else {
      out.push_back(std::nullopt);
    }
  }
  return out;
}

}  // namespace korvane
