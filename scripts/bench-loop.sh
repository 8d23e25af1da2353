#!/usr/bin/env bash
# How long the window's thread is held at most while the page's scan_folders
# runs over a Community folder of 20,000 packages: the longest gap between
# two main-loop iterations, cold (the page cache dropped first; needs root)
# and warm, in the window's web view under Xvfb. The agent's own page makes
# the calls, without network (its own network namespace when unshare allows
# it) so the landing page stays put.
# Usage: scripts/bench-loop.sh [FOLDER] [--packages N] [--repetitions R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/gtk"
cmake -S "$root" -B "$build" -G Ninja -DKORVANE_BUILD_SHELL=ON -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target korvane_loop_gap_bench
isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a "${isolate[@]}" "$build/bench/korvane_loop_gap_bench" "$@"
