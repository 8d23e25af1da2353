#pragma once
// A command call as the shell delivers it to the dispatcher.

#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/answer_sink.h"
#include "folders/app_handle.h"

namespace korvane {

/// One answer to one call: the JSON text of the success value, or the JSON
/// text of the failure value (always a JSON string here).
///
/// A success value is written into the call's sink when the call brought one
/// (CommandCall::sink): `written` is then that sink, holding whatever its
/// maker put in it first followed by the value, and `json` is empty. A failure
/// always comes as `json`: it is a short text, and the sink is dropped.
struct CommandAnswer {
  bool ok;
  std::string json;
  std::shared_ptr<AnswerSink> written = nullptr;
};

/// Takes exactly one answer. The shell gives each call its own channel; it may
/// be invoked from any thread.
using AnswerChannel = std::function<void(CommandAnswer)>;

struct CommandCall {
  std::string name;
  nlohmann::json args = nlohmann::json::object();  ///< the page's argument object
  AnswerChannel answer;
  /// Where the success value's bytes go, after any the caller wrote there
  /// first; null: into the answer's `json`. The body writes the value straight
  /// into it, whatever the storage behind it (a string, a buffer the web view
  /// reads in place), and answers with the same sink in `written`.
  std::shared_ptr<AnswerSink> sink = nullptr;
};

/// What the dispatcher needs of the shell besides the call itself.
struct ShellServices {
  AppHandle app;
  /// Runs `task` off the calling thread; the task may outlive the dispatch.
  std::function<void(std::function<void()> task)> spawn;
};

}  // namespace korvane
