// The command bridge's cost: the page's round trip for scan_folders (call,
// access check, dispatch, answer, transport, JSON.parse in the page) against
// its floor, the native body (folder list, scan and JSON encoding) plus the
// page's own JSON.parse of the same answer text, for 500, 5,000 and 20,000
// packages in one run; and a small call's round trip. Also the ways the page
// could read the answer's text (JSON.parse of the string, of its ASCII form,
// TextDecoder then JSON.parse of its UTF-8 bytes), and the peak of this
// process's resident memory during the round trip against the answer's size.
//
//   korvane_bridge_bench [FOLDER] [--packages N] [--repetitions R]
//
// FOLDER (default /tmp/korvane-bridge-bench) is the stem of the generated
// Community folders, FOLDER-<N>, made on the first run. --packages runs one
// size only. Run under a display (scripts/bench-bridge.sh uses Xvfb).

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_args.h"
#include "commands/dispatcher.h"
#include "community_fixture.h"
#include "e2e_support_gtk.h"
#include "folders/config_location.h"
#include "main/agent_context.h"
#include "platform/fs.h"
#include "memory_probe.h"
#include "shell/gtk/backend.h"

namespace {

using namespace korvane;
using namespace korvane::shell::e2e;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string load_average() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) return "unknown";
  char text[64] = {};
  const bool read = std::fgets(text, sizeof text, file) != nullptr;
  std::fclose(file);
  std::string load = read ? text : "unknown";
  if (!load.empty() && load.back() == '\n') load.pop_back();
  return load;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  std::size_t packages = 0;
  double answer_mb = 0, native = 0, parse = 0, parse_ascii = 0, parse_utf8 = 0, round_trip = 0,
         reply_only = 0;
  double peak_ratio = 0;  ///< the most of the rounds; 0 when unknown
};

// The page's call, timed in the page, and its parse of the same reply text
// it already holds (the text the bridge sends, {"id","ok","value"}).
const char* const kPageCall =
    "const start = performance.now();\n"
    "const value = await window.korvane.invoke('scan_folders');\n"
    "const end = performance.now();\n"
    "if (!Array.isArray(value) || value.length !== 1) throw new Error('unexpected answer');\n"
    "const text = JSON.stringify({id: 1, ok: true, value});\n"
    "const t = performance.now(); JSON.parse(text); const parse = performance.now() - t;\n"
    // The same text in ASCII, as the extension's road reads it (not the floor).
    "const ascii = text.replace(/[\\u0080-\\uffff]/g,\n"
    "    (c) => '\\\\u' + c.charCodeAt(0).toString(16).padStart(4, '0'));\n"
    "const a = performance.now(); JSON.parse(ascii); const parseAscii = performance.now() - a;\n"
    // Its UTF-8 bytes, decoded, then parsed.
    "const bytes = new TextEncoder().encode(text);\n"
    "const d = performance.now(); JSON.parse(new TextDecoder().decode(bytes));\n"
    "const parseUtf8 = performance.now() - d;\n"
    "return [end - start, value[0].packages.length, parse, parseAscii, parseUtf8];";

// `plain` is a window without the web-process extension: every answer takes
// the script-message reply there, for comparison.
std::optional<Figures> measure(WebKitWebView* view, WebKitWebView* plain, const std::string& folder,
                               std::size_t packages, int repetitions) {
  bench::FixtureSummary fixture = bench::make_community_folder(folder, packages);
  const std::string agent_folder = *application_config_folder();
  if (!platform::write_file_atomically(agent_folder + "/folders.txt", folder)) {
    std::fprintf(stderr, "cannot write folders.txt under %s\n", agent_folder.c_str());
    return std::nullopt;
  }
  ShellServices services{AppHandle{application_config_folder, nullptr}, nullptr};
  std::vector<double> native_ms, page_ms, parse_ms, parse_ascii_ms, parse_utf8_ms, plain_ms;
  Figures figures{fixture.packages};
  for (int i = 0; i <= repetitions; ++i) {  // the first round warms caches and is not counted
    // Answered from a worker, into the fastest sink there is.
    double native = 0;
    std::size_t answer_bytes = 0;
    {
      std::promise<CommandAnswer> answered;
      auto start = Clock::now();
      dispatch(CommandCall{"scan_folders", nlohmann::json::object(),
                           [&](CommandAnswer a) { answered.set_value(std::move(a)); },
                           std::make_shared<HeapSink>()},
               services);
      CommandAnswer answer = answered.get_future().get();
      native = ms_since(start);
      answer_bytes = answer.written ? answer.written->size() : 0;
      figures.answer_mb = answer_bytes / 1e6;
    }

    // The peak of resident memory above what was resident at the call.
    const bool peak_reset = bench::reset_resident_peak();
    const auto before = bench::resident_figures();
    const std::string page_text = run_js(view, kPageCall);
    auto page = nlohmann::json::parse(page_text, nullptr, false);
    const auto after = bench::resident_figures();
    if (peak_reset && before && after && answer_bytes > 0 && i > 0) {
      const double ratio =
          double(after->peak > before->current ? after->peak - before->current : 0) / answer_bytes;
      figures.peak_ratio = std::max(figures.peak_ratio, ratio);
    }
    if (!page.is_array() || page[1].get<std::size_t>() != fixture.packages) {
      std::fprintf(stderr, "the page's call failed: %s\n", page_text.c_str());
      return std::nullopt;
    }
    if (i == 0) continue;
    native_ms.push_back(native);
    page_ms.push_back(page[0].get<double>());
    parse_ms.push_back(page[2].get<double>());
    parse_ascii_ms.push_back(page[3].get<double>());
    parse_utf8_ms.push_back(page[4].get<double>());
  }
  figures.native = median(native_ms);
  figures.parse_utf8 = median(parse_utf8_ms);
  figures.round_trip = median(page_ms);
  figures.parse = median(parse_ms);
  figures.parse_ascii = median(parse_ascii_ms);
  // Afterwards, not in between: what one window allocates and frees slows
  // the other down on a virtual machine that hands freed memory back.
  for (int i = 0; i <= repetitions; ++i) {
    const std::string page_text = run_js(plain, kPageCall);
    auto page = nlohmann::json::parse(page_text, nullptr, false);
    if (!page.is_array() || page[1].get<std::size_t>() != fixture.packages) {
      std::fprintf(stderr, "the plain window's call failed: %s\n", page_text.c_str());
      return std::nullopt;
    }
    if (i > 0) plain_ms.push_back(page[0].get<double>());
  }
  figures.reply_only = median(plain_ms);
  return figures;
}

int run(const bench::BenchArgs& args, const std::vector<std::size_t>& sizes) {
  // The folder list holds just one fixture, as the one custom folder.
  char config_template[] = "/tmp/korvane-bridge-config-XXXXXX";
  const std::string config = mkdtemp(config_template);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  unsetenv("LOCALAPPDATA");
  unsetenv("APPDATA");
  if (!platform::create_directories(*application_config_folder())) {
    std::fprintf(stderr, "cannot create the agent's folder under %s\n", config.c_str());
    return 1;
  }

  // The agent's window, and one whose extension folder is empty.
  char plain_template[] = "/tmp/korvane-bridge-plain-XXXXXX";
  const std::string plain_extensions = mkdtemp(plain_template);
  std::unique_ptr<shell::gtk::Shell> shells[2];
  WebKitWebView* views[2];
  for (int i = 0; i < 2; ++i) {
    shell::gtk::ShellOptions options;
    options.ephemeral = true;
    options.web_extensions_dir = i == 0 ? KORVANE_WEB_EXTENSIONS_DIR : plain_extensions;
    auto shell =
        shell::gtk::Shell::create(agent_context(), {shell::dialog_plugin()}, dispatch, options);
    if (!shell) {
      std::fprintf(stderr, "%s\n", shell.error().c_str());
      return 1;
    }
    shells[i] = std::move(shell.value());
    gtk_widget_show_all(GTK_WIDGET(shells[i]->main_window()));
    views[i] = shells[i]->main_view();
    if (!load(views[i], "korvane://localhost/index.html")) {
      std::fprintf(stderr, "the agent's page did not load\n");
      return 1;
    }
  }
  WebKitWebView* view = views[0];

  std::vector<Figures> rows;
  for (std::size_t packages : sizes) {
    auto figures = measure(view, views[1], args.folder + "-" + std::to_string(packages), packages,
                           args.repetitions);
    if (!figures) return 1;
    rows.push_back(*figures);
  }
  auto small = nlohmann::json::parse(
      run_js(view,
             "const times = [];\n"
             "for (let i = 0; i < 21; ++i) {\n"
             "  const t = performance.now(); await window.korvane.invoke('app.name');\n"
             "  times.push(performance.now() - t);\n"
             "}\n"
             "times.sort((a, b) => a - b);\n"
             "return times[10];"),
      nullptr, false);

  std::printf(
      "medians of %d rounds, in ms; parse: the page's JSON.parse of the reply text; parse/a: of\n"
      "its ASCII form; utf8: TextDecoder then JSON.parse of its UTF-8 bytes; floor: native +\n"
      "parse; reply only: the round trip where the script-message reply carries every answer;\n"
      "peak: this process's resident peak during the round trip above its start, / the answer\n"
      "(the most of the rounds)\n",
      args.repetitions);
  std::printf("%9s %6s %7s %6s %7s %6s %7s %10s %6s %10s %6s\n", "packages", "MB", "native",
              "parse", "parse/a", "utf8", "floor", "round trip", "ratio", "reply only", "peak");
  for (const Figures& f : rows) {
    const double floor = f.native + f.parse;
    std::printf("%9zu %6.1f %7.1f %6.1f %7.1f %6.1f %7.1f %10.1f %6.2f %10.1f %5.2fx\n", f.packages,
                f.answer_mb, f.native, f.parse, f.parse_ascii, f.parse_utf8, floor, f.round_trip,
                f.round_trip / floor, f.reply_only, f.peak_ratio);
  }
  std::printf("load average: %s\n", load_average().c_str());
  if (small.is_number())
    std::printf("one small call (app.name), median of 21: %.2f ms\n", small.get<double>());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0].starts_with("--"))
    args.insert(args.begin(), "/tmp/korvane-bridge-bench");
  const auto parsed = korvane::bench::parse_bench_args(args, "--packages", 0, 3);
  if (!parsed) {
    std::fprintf(stderr, "usage: korvane_bridge_bench [FOLDER] [--packages N] [--repetitions R]\n");
    return 2;
  }
  std::vector<std::size_t> sizes{500, 5000, 20000};
  if (parsed->count != 0) sizes = {parsed->count};
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run (scripts/bench-bridge.sh)\n");
    return 1;
  }
  return run(*parsed, sizes);
}
