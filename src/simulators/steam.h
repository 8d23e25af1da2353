#pragma once
// Steam on Linux runs both simulators through Proton, each in a Wine prefix
// of its own: <library>/steamapps/compatdata/<app id>/pfx. This finds those
// prefixes; detection then looks inside them as it looks on Windows.

#include <string>
#include <vector>

#include "simulators/wine_path.h"

namespace korvane {

/// A simulator's Proton prefix.
struct ProtonPrefix {
  std::string label;  ///< "MSFS 2024" (app 2537590) or "MSFS 2020" (app 1250410)
  WinePrefix prefix;
  friend bool operator==(const ProtonPrefix&, const ProtonPrefix&) = default;
};

/// Every existing Proton prefix of the two simulators, each folder once (the
/// first way of reaching it kept). Linux looks in these Steam installations,
/// in this order, keeping those that hold a steamapps folder:
///   $STEAM_DIR; $XDG_DATA_HOME/Steam (~/.local/share/Steam); ~/.steam/steam;
///   ~/.steam/root; ~/.steam/debian-installation; ~/.steam; Flatpak's
///   ~/.var/app/com.valvesoftware.Steam/.local/share/Steam and .../data/Steam;
///   Snap's ~/snap/steam/common/.local/share/Steam and
///   ~/.snap/data/steam/common/.local/share/Steam.
/// In each, the libraries in order: the installation itself, then those of
/// steamapps/libraryfolders.vdf, then those of config/libraryfolders.vdf; in
/// each library 2024's prefix, then 2020's. A library that is missing, or does
/// not answer within a second, is passed over. Windows has none.
std::vector<ProtonPrefix> proton_prefixes();

}  // namespace korvane
