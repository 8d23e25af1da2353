#!/usr/bin/env bash
# Scans of hostile folder trees through korvane-cli scan_folders, with the
# time and peak memory of each (tests/trials/hostile_trees.py):
#
#   scripts/hostile-trees.sh [SUB_FOLDERS]     (default 100000 for the wide tree)
#
# Trees: a Community folder with SUB_FOLDERS packages; FIFO, socket and device
# manifests; a 1 GiB sparse manifest; link loops and links to links; names
# that are not UTF-8; paths near and beyond PATH_MAX; a folder the user may
# not read (run as nobody when started as root). Uses KORVANE_CLI when set,
# else builds korvane-cli in build/hard. Figures are for a release build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/cli.sh"
korvane_cli "$root"
exec python3 "$root/tests/trials/hostile_trees.py" "$cli" --packages "${1:-100000}"
