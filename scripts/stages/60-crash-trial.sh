#!/usr/bin/env bash
# A short crash-safety trial of folders.txt: 200 kills, 2 x 40 overlapping
# changes. The full one is scripts/crash-trial.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Reuse the korvane-cli that the Linux stage built.
if [[ -z ${KORVANE_CLI:-} && -x $root/build/linux/src/main/korvane-cli ]]; then
  export KORVANE_CLI=$root/build/linux/src/main/korvane-cli
fi
exec "$root/scripts/crash-trial.sh" 200 40
