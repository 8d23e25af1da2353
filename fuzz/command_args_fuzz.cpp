// A command's argument object as the page sends it: the path argument of
// remove_folder is read only from an object with a string member "path";
// anything else gets the bridge's argument text. The dispatcher answers every
// call exactly once with a JSON value, whatever the argument object holds.

#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kPrefix = "invalid args `path` for command `remove_folder`: ";

void check_read(const nlohmann::json& args) {
  const auto path = korvane::read_string_argument(args, "remove_folder", "path");
  const bool has_string_path =
      args.is_object() && args.contains("path") && args.at("path").is_string();
  FUZZ_CHECK(path.has_value() == has_string_path);
  if (path) {
    FUZZ_CHECK(*path == args.at("path").get<std::string>());
    return;
  }
  const std::string& text = path.error();
  FUZZ_CHECK(text.starts_with(kPrefix));
  const std::string_view reason = std::string_view(text).substr(kPrefix.size());
  if (args.is_object() && args.contains("path")) {
    FUZZ_CHECK(reason.starts_with("invalid type: "));
  } else {
    FUZZ_CHECK(reason == "command remove_folder missing required key path");
  }
}

// Every command that reads its arguments, or should ignore them; the
// configuration folder is unresolvable so no call touches a file. The answer
// comes from a command worker, so the check waits for it.
void check_dispatch(std::string_view name, const nlohmann::json& args) {
  struct Answers {
    std::mutex mutex;
    std::condition_variable answered;
    int count = 0;
    std::optional<korvane::CommandAnswer> first;
  };
  auto answers = std::make_shared<Answers>();
  korvane::CommandCall call{std::string(name), args, [answers](korvane::CommandAnswer a) {
                              std::lock_guard lock(answers->mutex);
                              if (++answers->count == 1) answers->first = std::move(a);
                              answers->answered.notify_all();
                            }};
  korvane::ShellServices services{
      korvane::AppHandle{[] { return std::optional<std::string>(); }, nullptr},
      [](std::function<void()> task) { task(); }};
  FUZZ_CHECK(korvane::dispatch(std::move(call), services));
  std::unique_lock lock(answers->mutex);
  FUZZ_CHECK(answers->answered.wait_for(lock, std::chrono::seconds(60),
                                        [&] { return answers->count > 0; }));
  FUZZ_CHECK(answers->count == 1);
  const auto value = nlohmann::json::parse(answers->first->json, nullptr, false);
  FUZZ_CHECK(!value.is_discarded());
  if (!answers->first->ok) FUZZ_CHECK(value.is_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  static constexpr std::string_view kCommands[] = {"remove_folder", "list_folders", "scan_folders"};
  const std::string_view command = input.PickValueInArray(kCommands);
  const std::string text = input.ConsumeRemainingBytesAsString();
  const auto args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return 0;
  check_read(args);
  check_dispatch(command, args);
  return 0;
}
