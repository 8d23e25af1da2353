#!/usr/bin/env bash
# The page's round trip for scan_folders over 500, 5,000 and 20,000 packages
# against its floor (the native body plus the page's JSON.parse of the same
# answer), in one run, in the window's web view under Xvfb; and a small
# call's round trip. The agent's own page makes the calls; it runs without
# network (its own network namespace when unshare allows it) so the landing
# page stays put.
# Usage: scripts/bench-bridge.sh [FOLDER] [--packages N] [--repetitions R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/gtk"
cmake -S "$root" -B "$build" -G Ninja -DKORVANE_BUILD_SHELL=ON -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target korvane_bridge_bench
isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1
exec xvfb-run -a "${isolate[@]}" "$build/bench/korvane_bridge_bench" "$@"
