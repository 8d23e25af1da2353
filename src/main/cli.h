#pragma once
// korvane-cli: runs one command through the same access check and dispatcher
// as the window, for support, scripting and tests.
//
//   korvane-cli [--from URL] [--window LABEL] [--pick PATH | --pick-url URL | --cancel]
//               COMMAND [ARGS_JSON]
//   korvane-cli --help | --version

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

/// What the command line asks for: a call, or the program's own help or version.
enum class Request { call, help, version };

struct Options {
  Request request = Request::call;
  std::optional<std::string> from_url;  ///< the calling page; none: the agent's own content
  std::string window_label = "main";
  FolderChoice pick = PickCancelled{};
  std::string command;
  std::string args_json = "{}";
};

/// Parses the arguments after the program name, or gives the usage error.
/// `--help` or `--version` among the options asks for that alone, whatever
/// else is given.
Result<Options, std::string> parse_options(const std::vector<std::string>& args);

/// The text `--help` prints: the usage, the commands and an example.
std::string help_text();

/// The line `--version` prints: "korvane-cli (Korvane Companion) <version>".
std::string version_line();

/// Runs the call and prints its answer and a line feed on `out`. Returns the
/// exit status: 0 for a success value, 1 for a failure value, 2 for bad usage
/// (the message then goes to `err`). `--help` and `--version` print on `out`
/// and return 0.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<std::optional<std::string>()> config_folder);

}  // namespace korvane::cli
