// Times list_folders in a home where Steam runs both simulators through
// Proton: a native Steam with three libraries (both prefixes, a Community
// folder of a few packages each), reached also through ~/.steam/steam and
// ~/.steam/root, plus a library listed but absent (an SD card taken out).
//
//   korvane_bench_steam [--repetitions R]
//
// The home is made in a temporary folder and removed at the end.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "folders/app_handle.h"
#include "folders/folder_list.h"

namespace korvane::bench {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// A prefix as Proton leaves it, with a UserCfg.opt naming its own Packages.
void make_prefix(const fs::path& library, const std::string& app, const std::string& sim_folder) {
  const fs::path pfx = library / "steamapps/compatdata" / app / "pfx";
  const fs::path roaming = pfx / "drive_c/users/steamuser/AppData/Roaming" / sim_folder;
  fs::create_directories(pfx / "dosdevices");
  fs::create_directory_symlink("../drive_c", pfx / "dosdevices/c:");
  fs::create_directory_symlink("/", pfx / "dosdevices/z:");
  write(roaming / "UserCfg.opt",
        "Version 1\r\nInstalledPackagesPath \"C:\\users\\steamuser\\AppData\\Roaming\\" +
            sim_folder + "\\Packages\"\r\n");
  for (int i = 0; i < 5; ++i) {
    write(roaming / "Packages/Community" / ("package-" + std::to_string(i)) / "manifest.json",
          "{}");
  }
}

fs::path make_home(const fs::path& top) {
  const fs::path home = top / "home";
  const fs::path root = home / ".local/share/Steam";
  const std::vector<fs::path> libraries = {root, top / "games/SteamLibrary",
                                           top / "fast/SteamLibrary"};
  make_prefix(libraries[0], "1250410", "Microsoft Flight Simulator");
  make_prefix(libraries[1], "2537590", "Microsoft Flight Simulator 2024");
  make_prefix(libraries[2], "1250410", "Microsoft Flight Simulator");  // a moved game's old prefix
  fs::create_directories(libraries[2] / "steamapps/common");
  std::string vdf = "\"libraryfolders\"\n{\n";
  int n = 0;
  for (const auto& path : {libraries[0], libraries[1], libraries[2], top / "run/media/deck/card"}) {
    vdf += "\t\"" + std::to_string(n++) + "\"\n\t{\n\t\t\"path\"\t\t\"" + path.string() +
           "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n";
  }
  write(root / "steamapps/libraryfolders.vdf", vdf + "}\n");
  fs::create_directory_symlink(root, home / ".steam/steam");
  fs::create_directory_symlink(root, home / ".steam/root");
  return home;
}

}  // namespace
}  // namespace korvane::bench

int main(int argc, char** argv) {
  using namespace korvane;
  using namespace korvane::bench;
  int repetitions = 200;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--repetitions") repetitions = std::max(1, std::atoi(argv[i + 1]));
  }
  char pattern[] = "/tmp/korvane-bench-steam-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path top = pattern;
  fs::create_directories(top / "home/.steam");
  const fs::path home = make_home(top);
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("STEAM_DIR");
  ::unsetenv("APPDATA");
  ::unsetenv("LOCALAPPDATA");
  const std::optional<std::string> config = (home / ".config").string();
  const AppHandle app{[&] { return config; }, nullptr};

  std::size_t listed = 0;
  std::vector<double> ms;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto list = build_folder_list(app);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    listed = list ? list->size() : 0;
  }
  std::sort(ms.begin(), ms.end());
  std::printf(
      "list_folders, 3 Steam libraries + 1 absent, 3 prefixes, links to the root: "
      "%zu folders listed\n",
      listed);
  std::printf("  %d calls: min %.2f ms, median %.2f ms, 90th percentile %.2f ms, max %.2f ms\n",
              repetitions, ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
  fs::remove_all(top);
  return listed == 3 ? 0 : 1;
}
