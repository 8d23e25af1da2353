#include "commands/dispatcher.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "commands/command_workers.h"
#include "commands/diagnose.h"
#include "core/json_writer.h"
#include "core/wire_records.h"
#include "folders/folder_edit.h"
#include "folders/folder_list.h"
#include "simulators/scanner.h"

namespace korvane {
namespace {

// A command's body writes its success value into `out`, or fails with a text.
using BodyResult = Result<void, std::string>;

template <class Record>
BodyResult write_value(AnswerSink& out, const Result<std::vector<Record>, std::string>& result) {
  if (!result) return Unexpected{result.error()};
  encode(out, *result);
  return {};
}

// The scan's answer is encoded as the manifests are read, straight into the
// sink, so that the whole scan is never held twice in memory.
BodyResult scan_folders(AnswerSink& out, const AppHandle& app) {
  auto folders = build_folder_list(app);
  if (!folders) return Unexpected{folders.error()};
  scan_all_folders_json(out, *folders);
  return {};
}

// A JSON value's kind, as the type error names it.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "number `" + value.dump() + "`";
    case nlohmann::json::value_t::array:
      return "array";
    case nlohmann::json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

}  // namespace

Result<std::string, std::string> read_string_argument(const nlohmann::json& args,
                                                      const std::string& command,
                                                      const std::string& key) {
  const std::string prefix = "invalid args `" + key + "` for command `" + command + "`: ";
  const auto member = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || member == args.end())
    return Unexpected{prefix + "command " + command + " missing required key " + key};
  if (!member->is_string())
    return Unexpected{prefix + "invalid type: " + describe_json_value(*member) +
                      ", expected a string"};
  return member->get<std::string>();
}

namespace {

// The one table of the agent's commands: the dispatcher runs it and the
// access policy derives its permissions from the names. Sorted by name, the
// order in which the permissions are listed.
struct Command {
  std::string_view name;
  /// Runs on a thread of its own: the body waits for the user (the picker).
  bool in_task;
  BodyResult (*run)(const CommandCall& call, const AppHandle& app, AnswerSink& out);
};

constexpr Command kCommands[] = {
    {"add_folder", true,
     [](const CommandCall&, const AppHandle& app, AnswerSink& out) {
       return write_value(out, add_folder(app));
     }},
    {"diagnose", false,
     [](const CommandCall&, const AppHandle&, AnswerSink& out) {
       encode(out, diagnose());
       return BodyResult();
     }},
    {"list_folders", false,
     [](const CommandCall&, const AppHandle& app, AnswerSink& out) {
       return write_value(out, build_folder_list(app));
     }},
    {"remove_folder", false,
     [](const CommandCall& call, const AppHandle& app, AnswerSink& out) {
       auto path = read_string_argument(call.args, call.name, "path");
       if (!path) return BodyResult(Unexpected{path.error()});
       return write_value(out, remove_folder(app, *path));
     }},
    {"scan_folders", false,
     [](const CommandCall&, const AppHandle& app, AnswerSink& out) {
       return scan_folders(out, app);
     }},
};

// Runs one body and answers its call: with the call's own sink when it
// brought one, else with the value's text.
void run_and_answer(const Command& command, const CommandCall& call, const AppHandle& app) {
  if (call.sink) {
    const BodyResult result = command.run(call, app, *call.sink);
    if (!result) return call.answer({false, json_error(result.error())});
    return call.answer({true, {}, call.sink});
  }
  StringSink out;
  const BodyResult result = command.run(call, app, out);
  if (!result) return call.answer({false, json_error(result.error())});
  call.answer({true, out.take()});
}

constexpr auto kCommandNames = [] {
  std::array<std::string_view, std::size(kCommands)> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].name;
  return names;
}();

}  // namespace

std::span<const std::string_view> command_names() { return kCommandNames; }

bool dispatch(CommandCall call, const ShellServices& services) {
  // Exact, case-sensitive match: no trimming, prefix or alias.
  const auto* command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const Command& c) { return c.name == call.name; });
  if (command == std::end(kCommands)) return false;
  auto body = [command, app = services.app, call = std::move(call)] {
    run_and_answer(*command, call, app);
  };
  // No body runs on the caller's thread, which is the window's: a scan
  // reads for seconds, a folder may wait for its deadline. A body that
  // waits for the user (the picker) gets a thread of its own, so that the
  // workers are never all held by open dialogs.
  if (command->in_task) {
    services.spawn(std::move(body));
  } else {
    command_workers().run(std::move(body));
  }
  return true;
}

}  // namespace korvane
