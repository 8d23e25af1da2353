#pragma once
// Helpers for the shell's end-to-end tests: the loopback web servers, waiting
// on the GTK main loop, and calling into a page.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "testing/test_support.h"

namespace korvane::shell::e2e {

using namespace std::chrono_literals;

/// Iterates the main loop until `done` holds; false after `timeout`.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 15s);

/// Lets the main loop run for `duration`.
void pump_for(std::chrono::milliseconds duration);

/// Loads `uri` and waits until the load has finished; false on time-out.
bool load(WebKitWebView* view, const std::string& uri);

/// A script started with start_js(): `done` once it has settled.
struct JsOutcome {
  bool done = false;
  std::string text;
};

/// Starts `body` as an async function in the view's top document without
/// waiting for it.
std::shared_ptr<JsOutcome> start_js(WebKitWebView* view, const std::string& body,
                                    const char* world = nullptr);

/// The script of invoke() below, for start_js(); its outcome's string_value()
/// is what invoke() returns.
std::string invoke_script(const std::string& command, const std::string& args_json = "{}");

/// Runs `body` as an async function in the view's top document (in the
/// page's own world unless `world` names another) and returns its value as JSON text, or "threw:
/// <text>".
std::string run_js(WebKitWebView* view, const std::string& body, const char* world = nullptr);

/// The text of a JSON string value (`json_text` itself when it is not one).
std::string string_value(const std::string& json_text);

/// The page's own call window.korvane.invoke(command, args), as JSON text:
/// {"ok":true,"value":V} or {"ok":false,"error":E}.
std::string invoke(WebKitWebView* view, const std::string& command,
                   const std::string& args_json = "{}");

/// The servers of https_server.py, with a self-signed certificate for
/// 127.0.0.1, 127.0.0.2, localhost and two lookalike names
/// (localhost.evil.test, 127.0.0.1.evil.test, reached through the proxy)
/// made when the object is built.
class TestServers {
 public:
  TestServers();
  ~TestServers();
  void start();
  void stop();
  bool running() const { return pid_ > 0; }

  const std::string& certificate() const { return certificate_; }
  int https_port() const { return https_port_; }
  int http_port() const { return http_port_; }
  int proxy_port() const { return proxy_port_; }
  /// Writes a file the servers serve, e.g. write("page.html", "...").
  void write(const std::string& relative, const std::string& bytes);
  void set_scan_status(int status);

 private:
  testing::TempDir dir_;
  std::string root_;
  std::string certificate_;
  std::string key_;
  int pid_ = -1;
  int stdin_fd_ = -1;
  int https_port_ = 0;
  int http_port_ = 0;
  int proxy_port_ = 0;
};

}  // namespace korvane::shell::e2e
