#include "shell/gtk/sandbox.h"

namespace korvane::shell::gtk {

namespace {

// Runs bubblewrap once with the namespaces WebKit's launcher asks for; its
// error text when it cannot, empty when it can.
std::string bubblewrap_failure() {
  gchar* bwrap = g_find_program_in_path("bwrap");
  if (bwrap == nullptr) return "bubblewrap (bwrap) is not installed";
  const gchar* argv[] = {bwrap,
                         "--unshare-pid",
                         "--unshare-ipc",
                         "--unshare-uts",
                         "--die-with-parent",
                         "--ro-bind",
                         "/",
                         "/",
                         "--proc",
                         "/proc",
                         "--dev",
                         "/dev",
                         "true",
                         nullptr};
  gchar* errors = nullptr;
  gint status = 0;
  GError* error = nullptr;
  std::string failure;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                    nullptr, nullptr, nullptr, &errors, &status, &error)) {
    failure = error->message;
    g_error_free(error);
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    failure = errors != nullptr && *errors != '\0' ? g_strchomp(errors) : "bwrap failed";
  }
  g_free(errors);
  g_free(bwrap);
  return failure;
}

}  // namespace

bool sandbox_web_processes(WebKitWebContext* context, const std::string& extensions_dir) {
  const std::string failure = bubblewrap_failure();
  if (!failure.empty()) {
    g_printerr("korvane-agent: web pages run without a sandbox: %s\n", failure.c_str());
    return false;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!extensions_dir.empty()) {
    gchar* path = g_canonicalize_filename(extensions_dir.c_str(), nullptr);
    webkit_web_context_add_path_to_sandbox(context, path, TRUE);
    g_free(path);
  }
  return true;
}

}  // namespace korvane::shell::gtk
