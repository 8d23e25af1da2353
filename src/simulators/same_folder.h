#pragma once

#include <string>
#include <vector>

namespace korvane {

/// True when `a` and `b` name the same folder: their final paths (links and
/// junctions followed), or the paths as written where that fails, have the
/// same components. Never fails.
bool same_folder(const std::string& a, const std::string& b);

/// A text that two paths share exactly when same_folder() holds for them, so
/// that a list is de-duplicated through a hash set with one resolution of
/// each path instead of two for every pair. Never shown.
std::string folder_identity(const std::string& path);

/// folder_identity() of each path, each resolved in a bounded step: a path
/// that does not answer in time is taken as written, as one that cannot be
/// resolved.
std::vector<std::string> folder_identities(const std::vector<std::string>& paths);

/// folder_identity() of a path that could not be resolved: as written.
std::string written_folder_identity(const std::string& path);

}  // namespace korvane
