/*
 * Fills one plain value with the application's identity, window sizes, page setting and callbacks,
 * and returns it for the shell to run with.
 */
#include "main/agent_context.h"

#include <string>

#include "core/app_identity.h"
#include "folders/config_location.h"
#include "shell/access_policy.h"
#include "shell/embedded_content.h"
#include "shell/window_icons.h"

namespace korvane {

shell::ApplicationContext agent_context() {
  shell::ApplicationContext context;
  context.identity = {std::string(kProductName), std::string(kProductVersion),
                      std::string(kApplicationIdentifier)};
  context.window.label = std::string(shell::kMainWindowLabel);
  context.window.title = "Korvane";
  context.window.content = "index.html";
  context.window.width = 1180;
  context.window.height = 860;
  context.window.min_width = 420;
  context.window.min_height = 600;
  context.window.resizable = true;
  context.page.global_script_api = true;
  // Captures nothing, so it can be called after this function has returned. Each type gets the
  // charset suffix: a mime of text/html becomes "text/html; charset=utf-8".
  context.content = [](std::string_view path) {
    shell::ContentResponse response = shell::resolve_content(path);
    return shell::ContentFile{std::string(response.file.mime) + "; charset=utf-8",
                              std::move(response.bytes)};
  };
  // Only the address is stored, so the policy object must outlive every use of the context.
  context.policy = &shell::AccessPolicy::agent();
  context.icons = shell::window_icons();
  context.config_folder = application_config_folder;
  return context;
}

}  // namespace korvane
