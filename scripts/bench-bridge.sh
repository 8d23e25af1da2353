#!/usr/bin/env bash
# The page's round trip for scan_folders over 500, 5,000 and 20,000 packages
# against its floor (the native body plus the page's JSON.parse of the same
# answer), in one run; and a small call's round trip. The agent's own page
# makes the calls (scripts/lib/gtk-bench.sh).
# Usage: scripts/bench-bridge.sh [FOLDER] [--packages N] [--repetitions R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/gtk-bench.sh"
run_gtk_bench "$root" korvane_bridge_bench "$@"
