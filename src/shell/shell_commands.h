#pragma once
// The shell's own commands that are served without a window: the
// application's name, version and identifier. The access policy grants them
// to the same pages as the agent's commands.

#include <optional>
#include <string_view>

#include "commands/command_call.h"

namespace korvane::shell {

inline constexpr std::string_view kAppNameCommand = "app.name";
inline constexpr std::string_view kAppVersionCommand = "app.version";
inline constexpr std::string_view kAppIdentifierCommand = "app.identifier";

/// The dialog plug-in's commands: they exist, and no page is granted them.
inline constexpr std::string_view kDialogCommands[] = {
    "dialog.open", "dialog.save", "dialog.message", "dialog.ask", "dialog.confirm"};

/// Answers an application query with its JSON string ("Korvane Companion",
/// "1.0.0", "com.tessaline.korvane.agent"); nothing for any other name.
std::optional<CommandAnswer> run_shell_command(std::string_view name);

}  // namespace korvane::shell
