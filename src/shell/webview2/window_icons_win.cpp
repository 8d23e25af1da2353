#include "shell/window_icons.h"

namespace korvane::shell {

// On Windows the window takes its icon from the executable's icon group
// (win::kIconResourceId) at the size the system asks for, so no image is
// carried twice.
std::vector<IconImage> window_icons() { return {}; }

}  // namespace korvane::shell
