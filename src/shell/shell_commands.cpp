#include "shell/shell_commands.h"

#include "core/app_identity.h"
#include "core/json_writer.h"

namespace korvane::shell {

std::optional<CommandAnswer> run_shell_command(std::string_view name) {
  std::string_view value;
  if (name == kAppNameCommand) {
    value = kProductName;
  } else if (name == kAppVersionCommand) {
    value = kProductVersion;
  } else if (name == kAppIdentifierCommand) {
    value = kApplicationIdentifier;
  } else {
    return std::nullopt;
  }
  return CommandAnswer{true, json_error(value)};  // a bare JSON string, as an error is
}

}  // namespace korvane::shell
