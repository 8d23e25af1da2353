/*
 * Drives a web view and the loopback servers from the thread that also runs the GTK main loop.
 * Page loads and scripts are started and then awaited in wait_until(), which iterates the default
 * main context, so their callbacks run inside the wait. The script helpers build on each other:
 * invoke() makes a script with invoke_script(), run_js() starts it through start_js() and waits,
 * and string_value() takes off the outer JSON string. TestServers makes its certificate when
 * built, and start() learns the ports from the first line the child prints.
 */
#include "e2e_support_gtk.h"

#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

namespace korvane::shell::e2e {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Looked at only after done() has failed, so a condition that already holds succeeds even with
    // a timeout of zero.
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block; it sleeps only when nothing was pending, so the deadline is
    // still checked while the loop is idle.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
  }
  return true;
}

void pump_for(std::chrono::milliseconds duration) {
  wait_until([] { return false; }, duration);
}

bool load(WebKitWebView* view, const std::string& uri) {
  bool finished = false;
  gulong id = g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(data) = true;
      }),
      &finished);
  webkit_web_view_load_uri(view, uri.c_str());
  bool ok = wait_until([&] { return finished; });
  // The handler writes to a variable on this stack frame, so it has to go before the return, after
  // a time-out too.
  g_signal_handler_disconnect(view, id);
  return ok;
}

std::shared_ptr<JsOutcome> start_js(WebKitWebView* view, const std::string& body,
                                    const char* world) {
  // Shared with the callback through a heap-allocated shared_ptr, which the callback frees. The
  // outcome thus stays valid when run_js() has timed out and dropped its own reference.
  auto outcome = std::make_shared<JsOutcome>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<JsOutcome>> outcome(
            static_cast<std::shared_ptr<JsOutcome>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          (*outcome)->text = std::string("threw: ") + error->message;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          (*outcome)->text = json != nullptr ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        (*outcome)->done = true;
      },
      new std::shared_ptr<JsOutcome>(outcome));
  return outcome;
}

std::string run_js(WebKitWebView* view, const std::string& body, const char* world) {
  auto outcome = start_js(view, body, world);
  if (!wait_until([&] { return outcome->done; })) return "timed out";
  return outcome->text;
}

// The command is escaped as a string literal, while args_json is pasted in as source and must
// already be valid JSON.
std::string invoke_script(const std::string& command, const std::string& args_json) {
  return "const command = " + nlohmann::json(command).dump() + ";\nconst args = " + args_json +
         ";\n"
         "let outcome;\n"
         "try { outcome = {ok: true, value: await window.korvane.invoke(command, args)}; }\n"
         "catch (e) { outcome = {ok: false, error: e}; }\n"
         // As text: objects lose their member order on the way to the test.
         "return JSON.stringify(outcome);";
}

std::string string_value(const std::string& json_text) {
  // Parsing without exceptions lets texts such as "timed out" or "threw: ..." come back unchanged
  // instead of ending the test.
  auto value = nlohmann::json::parse(json_text, nullptr, false);
  return value.is_string() ? value.get<std::string>() : json_text;
}

std::string invoke(WebKitWebView* view, const std::string& command, const std::string& args_json) {
  return string_value(run_js(view, invoke_script(command, args_json)));
}

TestServers::TestServers() : root_(dir_ / "www") {
  dir_.make_dir("www");
  certificate_ = dir_ / "cert.pem";
  key_ = dir_ / "key.pem";
  std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
      " -addext subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost,"
      "DNS:localhost.evil.test,DNS:127.0.0.1.evil.test"
      " -keyout '" +
      key_ + "' -out '" + certificate_ + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("openssl could not make the test certificate");
}

TestServers::~TestServers() { stop(); }

void TestServers::start() {
  if (running()) return;
  const char* argv[] = {"python3",     KORVANE_E2E_SERVER, "--root",
                        root_.c_str(), "--cert",           certificate_.c_str(),
                        "--key",       key_.c_str(),       nullptr};
  GError* error = nullptr;
  GPid pid;
  int out_fd;
  if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(argv), nullptr,
                                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD),
                                nullptr, nullptr, &pid, &stdin_fd_, &out_fd, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start the test servers: " + text);
  }
  pid_ = pid;
  // Reading blocks until the child has printed its line. If the child exits first, the line stays
  // empty, does not parse as an object, and the start fails below.
  std::string line;
  char c;
  while (read(out_fd, &c, 1) == 1 && c != '\n') line += c;
  close(out_fd);
  auto ports = nlohmann::json::parse(line, nullptr, false);
  if (!ports.is_object()) {
    stop();
    throw std::runtime_error("the test servers did not start (is port 443 free?)");
  }
  https_port_ = ports["https_port"].get<int>();
  http_port_ = ports["http_port"].get<int>();
  proxy_port_ = ports["proxy_port"].get<int>();
}

void TestServers::stop() {
  if (!running()) return;
  close(stdin_fd_);
  kill(pid_, SIGTERM);
  // The child was spawned with G_SPAWN_DO_NOT_REAP_CHILD, so it has to be reaped here.
  waitpid(pid_, nullptr, 0);
  g_spawn_close_pid(pid_);
  pid_ = -1;
}

void TestServers::write(const std::string& relative, const std::string& bytes) {
  dir_.write("www/" + relative, bytes);
}

void TestServers::set_scan_status(int status) { write("scan-status", std::to_string(status)); }

}  // namespace korvane::shell::e2e
