#!/usr/bin/env bash
# Installs what is missing, builds the Linux target and starts the agent (or,
# where the window is not built, runs `korvane-cli diagnose`).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-packages.sh
cmake --preset linux
cmake --build --preset linux
for agent in build/linux/korvane-agent build/linux/src/main/korvane-agent; do
  [[ -x $agent ]] && exec "$agent"
done
for cli in build/linux/korvane-cli build/linux/src/main/korvane-cli; do
  [[ -x $cli ]] && exec "$cli" diagnose
done
echo "run: neither korvane-agent nor korvane-cli was built" >&2
exit 1
