#include "commands/dispatcher.h"

#include <utility>

#include "commands/diagnose.h"
#include "core/json_writer.h"
#include "core/wire_records.h"
#include "folders/folder_edit.h"
#include "folders/folder_list.h"
#include "simulators/scanner.h"

namespace korvane {
namespace {

template <class Record>
CommandAnswer to_answer(const Result<std::vector<Record>, std::string>& result) {
  if (!result) return {false, json_error(result.error())};
  return {true, encode(*result)};
}

// The scan's answer is encoded as the manifests are read, so that the whole
// scan is never held twice in memory.
CommandAnswer scan_folders(const AppHandle& app) {
  auto folders = build_folder_list(app);
  if (!folders) return {false, json_error(folders.error())};
  return {true, scan_all_folders_json(*folders)};
}

// A JSON value's kind, as the type error names it.
std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return "number `" + value.dump() + "`";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "value";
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

bool dispatch(CommandCall call, const ShellServices& services) {
  const std::string& name = call.name;
  const AppHandle& app = services.app;
  if (name == "list_folders") {
    call.answer(to_answer(build_folder_list(app)));
  } else if (name == "scan_folders") {
    call.answer(scan_folders(app));
  } else if (name == "diagnose") {
    call.answer({true, encode(diagnose())});
  } else if (name == "remove_folder") {
    auto path = read_string_argument(call.args, name, "path");
    if (!path) {
      call.answer({false, json_error(path.error())});
    } else {
      call.answer(to_answer(remove_folder(app, *path)));
    }
  } else if (name == "add_folder") {
    // The picker blocks until the user closes it: run off the caller's
    // thread and answer from there, so other calls go on meanwhile.
    services.spawn([app, answer = std::move(call.answer)] { answer(to_answer(add_folder(app))); });
  } else {
    return false;
  }
  return true;
}

}  // namespace korvane
