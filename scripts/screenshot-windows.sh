#!/usr/bin/env bash
# docs/windows-missing-runtime.png: korvane-agent.exe under Wine, which has no
# WebView2 Runtime, so the window opens behind the dialog that says so. Wine
# draws the window frames itself in a virtual desktop, under a virtual X
# display (Xvfb) of the desktop's size. Builds the Windows preset first.
# Usage: scripts/screenshot-windows.sh [seconds to wait before the shot, default 20]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
wait_seconds="${1:-20}"
cd "$root"
[ -f build/windows/CMakeCache.txt ] || cmake --preset windows
cmake --build build/windows -j2 --target korvane-agent
mkdir -p docs
# A prefix of its own, so that a running test suite's wineserver is left alone.
export WINEPREFIX="$root/build/windows/wine-prefix-screenshot"
export AGENT="Z:$(echo "$root/build/windows/src/main/korvane-agent.exe" | tr / '\\')"
export SHOT="$root/docs/windows-missing-runtime.png" WAIT="$wait_seconds" RUN="$root/cmake/wine-run.sh"
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
xvfb-run -a -s "-screen 0 1400x1000x24" bash -c '
  "$RUN" "$WINEPREFIX" explorer "/desktop=korvane,1400x1000" "$AGENT" >/dev/null 2>&1 &
  sleep "$WAIT"
  import -window root "$SHOT"
'
echo "wrote $SHOT"
