#pragma once
// The threads that run command calls, so that the window's thread only moves
// messages: a scan that reads for seconds, or waits on a folder that stopped
// answering, never holds the window, its close button or any other call.

#include <cstddef>
#include <functional>
#include <memory>

namespace korvane {

/// At most `most` calls run at once; a call beyond waits, in the order the
/// calls came, until a worker is free. Workers start as calls come and then
/// stay for the next ones. They hold nothing of their owner: the owner (and
/// the window) may go while a call still runs, which then ends on its own.
class CommandWorkers {
 public:
  explicit CommandWorkers(std::size_t most);
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  /// Queues `call`; never waits. When no thread can be had at all, the call
  /// runs here rather than not at all.
  void run(std::function<void()> call);

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

/// Four: every file-system step of a command has a deadline, so a worker is
/// never held for long; four let a diagnose or a list through while scans
/// wait on folders that stopped answering, without crowding the cores (a
/// scan has readers of its own).
inline constexpr std::size_t kMostCommandWorkers = 4;

/// The process's workers for command calls (kMostCommandWorkers of them).
/// Never destroyed: a call may still run as the process ends.
CommandWorkers& command_workers();

}  // namespace korvane
