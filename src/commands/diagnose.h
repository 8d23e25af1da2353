#pragma once

#include <vector>

#include "core/wire_records.h"

namespace korvane {

/// The body of `diagnose`: every location examined for a simulator, the
/// configuration files first, then the default Community folders. Never fails.
std::vector<SimulatorEntry> diagnose();

}  // namespace korvane
