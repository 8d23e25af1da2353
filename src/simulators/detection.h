#pragma once
// Finding the simulators' Community folders from their UserCfg.opt files and
// their default locations.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view kLabel2024 = "MSFS 2024";
inline constexpr std::string_view kLabel2020 = "MSFS 2020";

struct SimulatorBaseFolders {
  std::optional<std::string> local;    ///< LOCALAPPDATA
  std::optional<std::string> roaming;  ///< APPDATA
};

struct SimulatorCandidate {
  std::string label;
  std::string path;
  friend bool operator==(const SimulatorCandidate&, const SimulatorCandidate&) = default;
};

struct DetectedFolder {
  std::string label;
  std::string path;
  friend bool operator==(const DetectedFolder&, const DetectedFolder&) = default;
};

struct SimulatorReportItem {
  std::string label;
  std::string path;
  std::string kind;  ///< "UserCfg.opt" or "Community"
  bool found = false;
  std::optional<std::string> community;
  friend bool operator==(const SimulatorReportItem&, const SimulatorReportItem&) = default;
};

/// LOCALAPPDATA and APPDATA, read now.
SimulatorBaseFolders simulator_base_folders();

std::vector<SimulatorCandidate> config_file_candidates(const SimulatorBaseFolders& bases);
std::vector<SimulatorCandidate> default_community_candidates(const SimulatorBaseFolders& bases);

/// The value of the first line that begins with InstalledPackagesPath.
std::optional<std::string> read_installed_packages_path(std::string_view text);

/// The Community folder a UserCfg.opt leads to, whether it exists or not.
std::string community_folder_for_config(std::string_view config_path, std::string_view text);

std::vector<DetectedFolder> community_folders_from_config(
    const std::vector<SimulatorCandidate>& config_candidates);
std::vector<DetectedFolder> existing_default_community_folders(
    const std::vector<SimulatorCandidate>& default_candidates);

std::vector<SimulatorReportItem> diagnose_simulators(
    const std::vector<SimulatorCandidate>& config_candidates,
    const std::vector<SimulatorCandidate>& default_candidates);

}  // namespace korvane
