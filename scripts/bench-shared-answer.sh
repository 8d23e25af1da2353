#!/usr/bin/env bash
# What a large answer costs the agent on Windows on its way to the page
# through a WebView2 shared buffer: the peak working set over the one before
# the call, against the answer's size, the shared buffers made, and the time
# from the call to the page's take. Doubles of the SDK's interfaces allocate
# as the runtime does. Built in the Windows build folder and run under Wine,
# one process per repetition (a process's peak cannot be set back).
# Usage: scripts/bench-shared-answer.sh [--megabytes N] [--repetitions R]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
megabytes=65
repetitions=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --megabytes) megabytes=$2; shift 2 ;;
    --repetitions) repetitions=$2; shift 2 ;;
    *) echo "usage: $0 [--megabytes N] [--repetitions R]" >&2; exit 2 ;;
  esac
done
[[ -d build/webview2-sdk ]] || bash scripts/fetch-webview2-sdk.sh
cmake --preset windows >/dev/null
cmake --build build/windows -j2 --target korvane_bench_shared_answer
export WINEPREFIX=$root/build/windows/wine-prefix
mkdir -p "$WINEPREFIX"
for ((i = 0; i < repetitions; i++)); do
  cmake/wine-run.sh "$WINEPREFIX" build/windows/src/shell/webview2/korvane_bench_shared_answer.exe \
    --megabytes "$megabytes"
done
