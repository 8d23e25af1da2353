#include "commands/diagnose.h"

#include "platform/fs.h"
#include "simulators/detection.h"

namespace korvane {

std::vector<SimulatorEntry> diagnose() {
  const SimulatorBaseFolders bases = simulator_base_folders();
  const auto report =
      diagnose_simulators(config_file_candidates(bases), default_community_candidates(bases));
  std::vector<SimulatorEntry> entries;
  entries.reserve(report.size());
  for (const auto& item : report) {
    std::optional<std::string> community;
    if (item.community) community = platform::path_to_text(*item.community);
    entries.push_back({item.label, platform::path_to_text(item.path), item.kind, item.found,
                       std::move(community)});
  }
  return entries;
}

}  // namespace korvane
