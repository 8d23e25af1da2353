#pragma once
// The window icon: the six PNG images of icons/, compiled into the executable
// (the .cpp is generated from icons/*.png at build time).

#include <vector>

#include "shell/web_shell.h"

namespace korvane::shell {

/// 16, 32, 48, 64, 128 and 256 pixels square, smallest first.
std::vector<IconImage> window_icons();

}  // namespace korvane::shell
