#pragma once
// The web processes run in WebKit's bubblewrap sandbox, which the 4.1 API
// leaves off unless asked. Where bubblewrap cannot make its namespaces (no
// user namespaces, or AppArmor refusing them, as on newer Ubuntu), WebKit's
// web process fails to start and the window would stay blank: the agent then
// starts without the sandbox, as every WebKitGTK 4.1 program does by default,
// and says so in one line on standard error. Refusing to start would leave
// those users with no agent at all for a defence they never had before.

#include <webkit2/webkit2.h>

#include <string>

namespace korvane::shell::gtk {

/// Turns the sandbox on for `context` (before its first web process), with
/// `extensions_dir` readable inside when not empty; returns false, having
/// said why on standard error, when bubblewrap cannot start here.
bool sandbox_web_processes(WebKitWebContext* context, const std::string& extensions_dir);

}  // namespace korvane::shell::gtk
