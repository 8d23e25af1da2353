#pragma once
// The one entry through which the shell hands the agent its command calls.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_call.h"
#include "core/result.h"

namespace korvane {

/// The names of the agent's commands, sorted: the one list that the dispatcher
/// serves and that the access policy grants.
std::span<const std::string_view> command_names();

/// Runs `call` when its name is one of the agent's five commands and answers
/// it exactly once, later, from another thread: `add_folder` from a task of
/// the shell's (`services.spawn`), the others from the command workers
/// (command_workers.h). Returns at once: true, or false, answering nothing,
/// for any other name.
bool dispatch(CommandCall call, const ShellServices& services);

/// Reads the string member `key` of a command's argument object, failing with
/// the bridge's text: "invalid args `key` for command `command`: <reason>".
Result<std::string, std::string> read_string_argument(const nlohmann::json& args,
                                                      const std::string& command,
                                                      const std::string& key);

}  // namespace korvane
