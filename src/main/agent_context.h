#pragma once
// The agent's compiled-in application context: identity, the window "main",
// page settings, the embedded landing page, the access policy and the icon.

#include "shell/web_shell.h"

namespace korvane {

shell::ApplicationContext agent_context();

}  // namespace korvane
