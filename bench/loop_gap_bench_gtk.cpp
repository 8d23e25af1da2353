// How long the window's thread is held at most while the page's
// scan_folders runs: the longest gap between two main-loop iterations (from
// one poll's return to the next poll), during a scan of a generated
// Community folder of 20,000 packages, cold (the page cache dropped first,
// as root) and warm. One frame is 16 ms.
//
//   korvane_loop_gap_bench [FOLDER] [--packages N] [--repetitions R]
//
// FOLDER (default /tmp/korvane-loop-bench) is made on the first run. Run
// under a display (scripts/bench-loop.sh uses Xvfb).

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_args.h"
#include "commands/dispatcher.h"
#include "community_fixture.h"
#include "e2e_support_gtk.h"
#include "folders/config_location.h"
#include "main/agent_context.h"
#include "platform/fs.h"
#include "shell/gtk/backend.h"

namespace {

using namespace korvane;
using namespace korvane::shell::e2e;
using Clock = std::chrono::steady_clock;

// The gaps between the main loop's polls: the time the window's thread
// spends dispatching, during which it answers nothing.
struct LoopGaps {
  bool watching = false;
  Clock::time_point last_poll_end{};
  double longest_ms = 0;
  std::vector<double> gaps_ms;
};
LoopGaps gaps;

gint timed_poll(GPollFD* fds, guint count, gint timeout) {
  const auto start = Clock::now();
  if (gaps.watching && gaps.last_poll_end != Clock::time_point{}) {
    const double gap =
        std::chrono::duration<double, std::milli>(start - gaps.last_poll_end).count();
    gaps.gaps_ms.push_back(gap);
    gaps.longest_ms = std::max(gaps.longest_ms, gap);
  }
  const gint ready = g_poll(fds, count, timeout);
  gaps.last_poll_end = Clock::now();
  return ready;
}

// Drops the page cache, as at the first scan after a boot; false when this
// process may not (not root).
bool drop_caches() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  drop.flush();
  return drop.good();
}

struct Round {
  double call_ms = 0;
  double longest_ms = 0;
  double p99_ms = 0;
  std::size_t iterations = 0;
};

// One page call of scan_folders, the main loop iterated (blocking in its
// poll) until it is answered.
std::optional<Round> one_round(WebKitWebView* view, std::size_t packages) {
  gaps = LoopGaps{};
  gaps.watching = true;
  const auto start = Clock::now();
  auto outcome = start_js(view,
                          "const value = await window.korvane.invoke('scan_folders');\n"
                          "return value[0].packages.length;");
  while (!outcome->done) g_main_context_iteration(nullptr, TRUE);
  gaps.watching = false;
  Round round;
  round.call_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (outcome->text != std::to_string(packages)) {
    std::fprintf(stderr, "the page's call failed: %s\n", outcome->text.c_str());
    return std::nullopt;
  }
  round.longest_ms = gaps.longest_ms;
  round.iterations = gaps.gaps_ms.size();
  std::sort(gaps.gaps_ms.begin(), gaps.gaps_ms.end());
  if (!gaps.gaps_ms.empty()) round.p99_ms = gaps.gaps_ms[gaps.gaps_ms.size() * 99 / 100];
  return round;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " " + five;
}

int run(const bench::BenchArgs& args) {
  const auto fixture = bench::make_community_folder(args.folder, args.count);
  char config_template[] = "/tmp/korvane-loop-config-XXXXXX";
  const std::string config = mkdtemp(config_template);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  unsetenv("LOCALAPPDATA");
  unsetenv("APPDATA");
  if (!platform::create_directories(*application_config_folder()) ||
      !platform::write_file_atomically(*application_config_folder() + "/folders.txt",
                                       args.folder)) {
    std::fprintf(stderr, "cannot write the folder list under %s\n", config.c_str());
    return 1;
  }
  shell::gtk::ShellOptions options;
  options.ephemeral = true;
  options.web_extensions_dir = KORVANE_WEB_EXTENSIONS_DIR;
  auto shell =
      shell::gtk::Shell::create(agent_context(), {shell::dialog_plugin()}, dispatch, options);
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  gtk_widget_show_all(GTK_WIDGET((*shell)->main_window()));
  WebKitWebView* view = (*shell)->main_view();
  if (!load(view, "korvane://localhost/index.html")) {
    std::fprintf(stderr, "the agent's page did not load\n");
    return 1;
  }
  g_main_context_set_poll_func(nullptr, timed_poll);

  std::printf("%zu packages; the window's thread, longest gap between two main-loop iterations\n",
              fixture.packages);
  std::printf("%6s %10s %12s %10s %11s  %s\n", "run", "call (ms)", "longest (ms)", "p99 (ms)",
              "iterations", "load average");
  bool cold_done = false;
  for (int i = 0; i <= args.repetitions; ++i) {
    for (const bool cold : {true, false}) {
      if (i == 0 && !cold) continue;  // a first warm round only fills the caches
      if (cold && !drop_caches()) {
        if (!cold_done) std::printf("(cannot drop the page cache: not root; warm rounds only)\n");
        cold_done = true;
        continue;
      }
      const auto round = one_round(view, fixture.packages);
      if (!round) return 1;
      if (i == 0) continue;
      std::printf("%6s %10.0f %12.1f %10.1f %11zu  %s\n", cold ? "cold" : "warm", round->call_ms,
                  round->longest_ms, round->p99_ms, round->iterations, load_average().c_str());
    }
  }
  std::printf("target: longest under 16 ms (one frame)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0].starts_with("--"))
    args.insert(args.begin(), "/tmp/korvane-loop-bench");
  const auto parsed = korvane::bench::parse_bench_args(args, "--packages", 20000, 3);
  if (!parsed) {
    std::fprintf(stderr,
                 "usage: korvane_loop_gap_bench [FOLDER] [--packages N] [--repetitions R]\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run (scripts/bench-loop.sh)\n");
    return 1;
  }
  return run(*parsed);
}
