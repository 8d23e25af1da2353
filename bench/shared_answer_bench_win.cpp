// What a large answer costs the agent's process on its way to the page
// through a shared buffer: the peak working set over the working set before
// the call, against the answer's size, and the time from the call to the
// page's take. The SDK's interfaces are doubles that allocate as the runtime
// does (CreateSharedBuffer: a section backed by the paging file, mapped into
// the process); the page's side of the buffer is the renderer's memory and
// is not counted. One measurement per process, since the peak cannot be set
// back: scripts/bench-shared-answer.sh runs it under Wine.
//
//   korvane_bench_shared_answer.exe [--megabytes N]

#include <windows.h>
// After windows.h.
#include <psapi.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "shell/access_policy.h"
#include "shell/bridge.h"
#include "shell/webview2/backend_win.h"
#include "shell/webview2/shared_buffer_doubles_win.h"

namespace {

using namespace korvane;
using namespace korvane::shell;
using namespace korvane::shell::win;
using namespace korvane::shell::win::doubles;

struct Memory {
  double working_set;
  double peak;
};

Memory memory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return {static_cast<double>(counters.WorkingSetSize),
          static_cast<double>(counters.PeakWorkingSetSize)};
}

/// One package record of the answer, about 400 bytes.
std::string record(std::size_t i) {
  return R"({"folder":"Community\\package-)" + std::to_string(i) +
         R"(","manifest":"{\"title\":\"Caf\u00e9 )" + std::string(300, 'x') + R"(\"}"})";
}

/// Writes an answer of about `size` bytes as the scan does: records one by
/// one into the call's sink, whose room is projected from the first record
/// and the number of packages, with the scan's margin of a fifth.
void write_scan_answer(const CommandCall& call, std::size_t size) {
  AnswerSink& out = *call.sink;
  const std::size_t records = size / record(0).size();
  out += '[';
  for (std::size_t i = 0; i < records; ++i) {
    if (i != 0) out += ',';
    out += record(i);
    if (i == 0) out.reserve(out.size() + out.size() * records * 6 / 5);
  }
  out += ']';
  call.answer({true, {}, call.sink});
}

// The window's thread: work posted from any thread, run by pump().
class Queue {
 public:
  void post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    work_.push_back(std::move(work));
    ready_.notify_one();
  }
  void pump_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !work_.empty(); });
        work = std::move(work_.front());
        work_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> work_;
};

}  // namespace

int main(int argc, char** argv) {
  std::size_t megabytes = 65;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--megabytes") == 0)
      megabytes = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const std::size_t size = megabytes * 1000 * 1000;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  {
    Queue queue;
    std::thread worker;
    Bridge bridge(
        AccessPolicy::agent(),
        [&](CommandCall call, const ShellServices&) {
          if (call.name != "scan_folders") return false;
          worker = std::thread([size, call] { write_scan_answer(call, size); });
          return true;
        },
        ShellServices{});
    auto view = make<FakeView>();
    view->keep_bytes = false;
    view->source = "korvane://localhost/index.html";
    auto environment = make<FakeEnvironment>();
    WebView2Backend backend(
        "main", bridge, [](std::string_view) { return ContentFile{}; },
        {[&queue](std::function<void()> work) { queue.post(std::move(work)); }});
    backend.attach(environment.Get(), view.Get(), true, [](HRESULT) {});
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::string call = token + R"( {"id":1,"cmd":"\"scan_folders\"","args":"{}"})";

    const Memory before = memory();
    const auto start = std::chrono::steady_clock::now();
    view->on_message->Invoke(view.Get(), make<FakeMessage>(view->source, call).Get());
    queue.pump_until([&] { return !view->delivered.empty() && !view->delivered.back().buffer; });
    const double took =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const Memory after = memory();
    worker.join();

    const bool shared = view->delivered.size() == 2 && view->delivered[0].buffer &&
                        view->delivered[1].message.starts_with(token + R"( {"take":")");
    const double length =
        shared ? nlohmann::json::parse(view->delivered[0].data).value("length", 0.0) : 0.0;
    double made = 0;
    for (UINT64 buffer : environment->sizes) made += static_cast<double>(buffer);
    const double over = after.peak - before.working_set;
    std::printf("answer: %.1f MB through %s, %.0f ms from the call to the take\n", length / 1e6,
                shared ? "a shared buffer" : "a web message", took);
    std::printf(
        "host memory over the answer's size: peak working set %.1f MB over %.1f MB "
        "before the call: %.2f times the answer\n",
        after.peak / 1e6, before.working_set / 1e6, over / length);
    std::printf("shared buffers made: %zu, %.1f MB in all (%.2f times the answer)\n",
                environment->sizes.size(), made / 1e6, made / length);
    if (!shared) return 1;
  }
  CoUninitialize();
  return 0;
}
