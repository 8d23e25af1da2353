#pragma once
// Where the agent keeps its own files; the shells hand this to AppHandle.

#include <optional>
#include <string>

namespace korvane {

/// The user's settings folder joined with the application identifier, or
/// nothing when the settings folder cannot be resolved. Touches no file.
std::optional<std::string> application_config_folder();

}  // namespace korvane
