#!/usr/bin/env bash
# docs/screenshot.png: the window as a user without network sees it, made
# under a virtual X display (Xvfb) the size of the window, so the root window
# is the agent's window. The agent runs in a network namespace of its own
# when unshare allows it, so no service can be reached whatever this machine
# can reach; the landing page then shows its offline state.
# Usage: scripts/screenshot.sh [seconds to wait before the shot, default 8]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/gtk"
wait_seconds="${1:-8}"
[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" -G Ninja -DKORVANE_BUILD_SHELL=ON
cmake --build "$build" -j2 --target korvane-agent
agent="$build/src/main/korvane-agent"
isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi
mkdir -p "$root/docs"
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1
export AGENT="$agent" SHOT="$root/docs/screenshot.png" WAIT="$wait_seconds" ISOLATE="${isolate[*]:-}"
xvfb-run -a -s "-screen 0 1180x860x24" bash -c '
  $ISOLATE "$AGENT" &
  agent=$!
  sleep "$WAIT"
  import -window root "$SHOT"
  kill "$agent"
  wait "$agent" || true
'
echo "wrote $SHOT"
