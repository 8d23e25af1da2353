#!/usr/bin/env bash
# How long the window's thread is held at most while the page's scan_folders
# runs over a Community folder of 20,000 packages: the longest gap between
# two main-loop iterations, cold (the page cache dropped first; needs root)
# and warm. The agent's own page makes the calls (scripts/lib/gtk-bench.sh).
# Usage: scripts/bench-loop.sh [FOLDER] [--packages N] [--repetitions R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/gtk-bench.sh"
run_gtk_bench "$root" korvane_loop_gap_bench "$@"
