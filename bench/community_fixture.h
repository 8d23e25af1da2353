#pragma once
// A generated Community folder that looks like a well-stocked real one.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvane::bench {

struct FixtureSummary {
  std::size_t packages = 0;
  std::size_t manifests = 0;  ///< packages that have a manifest.json
  std::uint64_t manifest_bytes = 0;
};

/// Creates `folder` with `packages` package sub-folders (unless a previous run
/// with the same count already completed it) and summarises what is there.
/// Manifests are pretty-printed JSON of 0.5 to 4 KB, a few far larger (one
/// past the read limit); a few have a BOM, are in a single-byte code page or
/// are missing, and a few names are not ASCII.
FixtureSummary make_community_folder(const std::string& folder, std::size_t packages);

/// A hostile folder for the scan's memory: `packages` packages whose
/// manifests are 60,000 control characters each, just under the size the
/// scan's readers leave to the caller, each escaped six-fold in the answer.
void make_escaped_folder(const std::string& folder, std::size_t packages);

}  // namespace korvane::bench
