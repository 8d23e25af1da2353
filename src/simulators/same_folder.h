#pragma once

#include <string>

namespace korvane {

/// True when `a` and `b` name the same folder: their final paths (links and
/// junctions followed), or the paths as written where that fails, have the
/// same components. Never fails.
bool same_folder(const std::string& a, const std::string& b);

}  // namespace korvane
