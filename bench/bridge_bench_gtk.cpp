// The command bridge's cost: the page's round trip for scan_folders (call,
// access check, dispatch, answer, JSON.parse in the page) against the native
// body alone (folder list, scan and JSON encoding), over one generated
// Community folder, in one run.
//
//   korvane_bridge_bench [FOLDER] [--packages N] [--repetitions R]
//
// FOLDER (default /tmp/korvane-bridge-bench) is generated on the first run.
// Run under a display (scripts/bench-bridge.sh uses Xvfb).

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "community_fixture.h"
#include "folders/config_location.h"
#include "main/agent_context.h"
#include "platform/fs.h"
#include "shell/bridge_scripts_gtk.h"
#include "e2e_support_gtk.h"
#include "shell/gtk_shell_gtk.h"

namespace {

using namespace korvane;
using namespace korvane::shell::e2e;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int run(const std::string& folder, std::size_t packages, int repetitions) {
  bench::FixtureSummary fixture = bench::make_community_folder(folder, packages);
  std::printf("fixture: %zu packages, %zu manifests, %.1f MB of manifests\n", fixture.packages,
              fixture.manifests, fixture.manifest_bytes / 1e6);

  // The folder list holds just the fixture, as the one custom folder.
  char config_template[] = "/tmp/korvane-bridge-config-XXXXXX";
  const std::string config = mkdtemp(config_template);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  unsetenv("LOCALAPPDATA");
  unsetenv("APPDATA");
  const std::string agent_folder = *application_config_folder();
  if (!platform::create_directories(agent_folder) ||
      !platform::write_file_atomically(agent_folder + "/folders.txt", folder)) {
    std::fprintf(stderr, "cannot write folders.txt under %s\n", config.c_str());
    return 1;
  }

  shell::gtk::ShellOptions options;
  options.ephemeral = true;
  auto shell =
      shell::gtk::Shell::create(agent_context(), {shell::dialog_plugin()}, dispatch, options);
  if (!shell) {
    std::fprintf(stderr, "%s\n", shell.error().c_str());
    return 1;
  }
  gtk_widget_show_all(GTK_WIDGET(shell.value()->main_window()));
  WebKitWebView* view = shell.value()->main_view();
  if (!load(view, "korvane://localhost/index.html")) {
    std::fprintf(stderr, "the agent's page did not load\n");
    return 1;
  }

  ShellServices services{AppHandle{application_config_folder, nullptr}, nullptr};
  const std::string page_call =
      "const start = performance.now();\n"
      "const value = await window.korvane.invoke('scan_folders');\n"
      "const end = performance.now();\n"
      "if (!Array.isArray(value) || value.length !== 1) throw new Error('unexpected answer');\n"
      "return [end - start, value[0].packages.length];";

  std::vector<double> native_ms, page_ms;
  std::size_t answer_bytes = 0;
  for (int i = 0; i <= repetitions; ++i) {  // the first round warms caches and is not counted
    CommandAnswer answer{};
    const auto start = std::chrono::steady_clock::now();
    dispatch(CommandCall{"scan_folders", nlohmann::json::object(),
                         [&](CommandAnswer a) { answer = std::move(a); }},
             services);
    const double native =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    answer_bytes = answer.json.size();

    auto page = nlohmann::json::parse(run_js(view, page_call), nullptr, false);
    if (!page.is_array() || page[1].get<std::size_t>() != fixture.packages) {
      std::fprintf(stderr, "the page's call failed: %s\n", page.dump().c_str());
      return 1;
    }
    if (i == 0) continue;
    native_ms.push_back(native);
    page_ms.push_back(page[0].get<double>());
    std::printf("round %d: native body %.1f ms, page round trip %.1f ms\n", i, native,
                page_ms.back());
  }
  // Where the difference goes: a call's fixed cost, and the page's parse of
  // an answer of this size.
  const std::string breakdown =
      "const small = [];\n"
      "for (let i = 0; i < 20; ++i) {\n"
      "  const t = performance.now(); await window.korvane.invoke('app.name'); "
      "small.push(performance.now() - t);\n"
      "}\n"
      "small.sort((a, b) => a - b);\n"
      "const text = JSON.stringify({ok: true, value: await "
      "window.korvane.invoke('scan_folders')});\n"
      "const t = performance.now(); JSON.parse(text); const parse = performance.now() - t;\n"
      "return [small[10], parse];";
  auto parts = nlohmann::json::parse(run_js(view, breakdown), nullptr, false);
  // The same call straight from the relay's world: native side and transport,
  // without the hop between the worlds and the page's parse.
  const std::string direct =
      "const t = performance.now();\n"
      "const message = JSON.stringify({id: 1, cmd: '\"scan_folders\"', args: '{}'});\n"
      "const reply = await window.webkit.messageHandlers.korvane.postMessage("
      "{message, url: location.href, top: true}).catch((e) => e.message);\n"
      "return [performance.now() - t, reply.length];";
  auto relay =
      nlohmann::json::parse(run_js(view, direct, shell::gtk::kBridgeWorldName), nullptr, false);
  if (relay.is_array()) {
    std::printf("the same call from the relay's world:    %.1f ms\n", relay[0].get<double>());
  }
  if (parts.is_array()) {
    std::printf("one small call (app.name), median of 20: %.2f ms\n", parts[0].get<double>());
    std::printf("JSON.parse of the answer in the page:    %.1f ms\n", parts[1].get<double>());
  }
  const double native = median(native_ms), page = median(page_ms);
  std::printf("answer: %.1f MB of JSON\n", answer_bytes / 1e6);
  std::printf("median native body     %.1f ms\n", native);
  std::printf("median page round trip %.1f ms\n", page);
  std::printf("ratio page / native    %.2f\n", page / native);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = "/tmp/korvane-bridge-bench";
  std::size_t packages = 5000;
  int repetitions = 5;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--packages" && i + 1 < argc) {
      packages = std::strtoul(argv[++i], nullptr, 10);
    } else if (arg == "--repetitions" && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else {
      folder = arg;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no display: run under xvfb-run (scripts/bench-bridge.sh)\n");
    return 1;
  }
  return run(folder, packages, repetitions);
}
