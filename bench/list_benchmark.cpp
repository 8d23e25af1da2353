// Times list_folders over a long folders.txt against the least work that any
// listing must do: resolve each custom path once.
//
//   korvane_bench_list FOLDER [--entries N] [--repetitions R]
//
// FOLDER is made afresh on every run: N custom lines, half of them existing
// folders, the other half missing; one line in ten is a duplicate of an
// earlier one written another way (a trailing separator, a "." in the middle,
// or a symbolic link to it).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench_args.h"
#include "folders/app_handle.h"
#include "folders/folder_list.h"
#include "platform/fs.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double milliseconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The custom lines, and the folders they need, under `root`.
std::vector<std::string> make_setup(const fs::path& root, std::size_t entries) {
  fs::remove_all(root);
  fs::create_directories(root / "config");
  fs::create_directories(root / "empty");  // LOCALAPPDATA and APPDATA: no simulator
  std::vector<std::string> lines;
  std::vector<std::string> existing;
  for (std::size_t i = 0; lines.size() < entries; ++i) {
    const std::string bucket = "d" + std::to_string(i % 100);
    if (i % 10 == 9 && !existing.empty()) {
      // Another spelling of an earlier existing folder.
      const std::string& earlier = existing[(i * 7919) % existing.size()];
      switch ((i / 10) % 3) {
        case 0:
          lines.push_back(earlier + "/");
          break;
        case 1: {
          const auto cut = earlier.rfind('/');
          lines.push_back(earlier.substr(0, cut) + "/." + earlier.substr(cut));
          break;
        }
        default: {
          const fs::path link = root / "links" / ("l" + std::to_string(i));
          fs::create_directories(link.parent_path());
          fs::create_directory_symlink(earlier, link);
          lines.push_back(link.string());
        }
      }
    } else if (i % 2 == 0) {
      const fs::path folder = root / "present" / bucket / ("Addons " + std::to_string(i));
      fs::create_directories(folder);
      existing.push_back(folder.string());
      lines.push_back(folder.string());
    } else {
      lines.push_back((root / "gone" / bucket / ("Old " + std::to_string(i))).string());
    }
  }
  std::ofstream out(root / "config" / "folders.txt", std::ios::binary);
  for (std::size_t i = 0; i < lines.size(); ++i) out << (i ? "\n" : "") << lines[i];
  return lines;
}

int run(const std::string& folder, std::size_t entries, int repetitions) {
  const fs::path root = fs::absolute(folder);
  const std::vector<std::string> lines = make_setup(root, entries);
  ::setenv("LOCALAPPDATA", (root / "empty").c_str(), 1);
  ::setenv("APPDATA", (root / "empty").c_str(), 1);
  const std::string config = (root / "config").string();
  const AppHandle app{[&] { return std::optional<std::string>(config); }, nullptr};

  std::size_t listed = 0, resolved = 0;
  auto bare = [&] {
    resolved = 0;
    for (const std::string& line : lines) resolved += platform::final_path(line).has_value();
  };
  auto listing = [&] {
    auto list = build_folder_list(app);
    listed = list ? list->size() : 0;
  };
  bare();
  listing();
  std::vector<double> bare_ms, listing_ms;
  for (int i = 0; i < repetitions; ++i) {
    if (i % 2) {
      bare_ms.push_back(milliseconds_of(bare));
      listing_ms.push_back(milliseconds_of(listing));
    } else {
      listing_ms.push_back(milliseconds_of(listing));
      bare_ms.push_back(milliseconds_of(bare));
    }
  }
  std::printf("%zu custom lines (%zu resolve), %zu listed; load average %s\n", lines.size(),
              resolved, listed, load_average().c_str());
  std::printf("medians of %d runs:\n", repetitions);
  std::printf("  bare loop (final_path of each line)  %8.1f ms\n", median(bare_ms));
  std::printf("  build_folder_list                    %8.1f ms   ratio %.2f (target <= 2)\n",
              median(listing_ms), median(listing_ms) / median(bare_ms));
  return 0;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = korvane::bench::parse_bench_args(args, "--entries", 10000, 9);
  if (!parsed) {
    std::cerr << "usage: korvane_bench_list FOLDER [--entries N] [--repetitions R]\n";
    return 2;
  }
  return korvane::bench::run(parsed->folder, parsed->count, parsed->repetitions);
}
