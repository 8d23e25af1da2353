#pragma once
// A command call as the shell delivers it to the dispatcher.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "folders/app_handle.h"

namespace korvane {

/// One answer to one call: the JSON text of the success value, or the JSON
/// text of the failure value (always a JSON string here).
struct CommandAnswer {
  bool ok;
  std::string json;
};

/// Takes exactly one answer. The shell gives each call its own channel; it may
/// be invoked from any thread.
using AnswerChannel = std::function<void(CommandAnswer)>;

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  ///< the page's argument object
  AnswerChannel answer;
};

/// What the dispatcher needs of the shell besides the call itself.
struct ShellServices {
  AppHandle app;
  /// Runs `task` off the calling thread; the task may outlive the dispatch.
  std::function<void(std::function<void()> task)> spawn;
};

}  // namespace korvane
