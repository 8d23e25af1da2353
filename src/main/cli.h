#pragma once
// korvane-cli: runs one command through the same access check and dispatcher
// as the window, for support, scripting and tests.
//
//   korvane-cli [--from URL] [--window LABEL] [--pick PATH | --pick-url URL | --cancel]
//               COMMAND [ARGS_JSON]

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "folders/app_handle.h"
#include "core/result.h"

namespace korvane::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct Options {
  std::optional<std::string> from_url;  ///< the calling page; none: the agent's own content
  std::string window_label = "main";
  FolderChoice pick = PickCancelled{};
  std::string command;
  std::string args_json = "{}";
};

/// Parses the arguments after the program name, or gives the usage error.
Result<Options, std::string> parse_options(const std::vector<std::string>& args);

/// Runs the call and prints its answer and a line feed on `out`. Returns the
/// exit status: 0 for a success value, 1 for a failure value, 2 for bad usage
/// (the message then goes to `err`).
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<std::optional<std::string>()> config_folder);

}  // namespace korvane::cli
