#pragma once
// The command line shared by the benchmarks: FOLDER [--<count> N] [--repetitions R].

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::bench {

struct BenchArgs {
  std::string folder;
  std::size_t count;
  int repetitions;
};

/// Reads `args` (without the program name); `count_flag` names the size of
/// the fixture ("--packages", "--entries"). Nothing when the line is wrong.
inline std::optional<BenchArgs> parse_bench_args(const std::vector<std::string>& args,
                                                 std::string_view count_flag,
                                                 std::size_t default_count,
                                                 int default_repetitions) {
  BenchArgs parsed{"", default_count, default_repetitions};
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == count_flag && i + 1 < args.size()) {
      parsed.count = std::stoul(args[++i]);
    } else if (args[i] == "--repetitions" && i + 1 < args.size()) {
      parsed.repetitions = std::max(1, std::stoi(args[++i]));
    } else if (parsed.folder.empty() && !args[i].starts_with("--")) {
      parsed.folder = args[i];
    } else {
      return std::nullopt;
    }
  }
  if (parsed.folder.empty()) return std::nullopt;
  return parsed;
}

}  // namespace korvane::bench
