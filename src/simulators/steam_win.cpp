#include "simulators/steam.h"

namespace korvane {

// On Windows the simulators run without Proton; their folders are found
// through LOCALAPPDATA and APPDATA alone.
std::vector<ProtonPrefix> proton_prefixes() { return {}; }

}  // namespace korvane
