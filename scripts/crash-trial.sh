#!/usr/bin/env bash
# Crash-safety trial of folders.txt (tests/trials/crash_trial.py):
#
#   scripts/crash-trial.sh [--lines N] [KILLS] [FOLDERS_PER_WORKER] [SEED]
#                                   (defaults: 0, 1000, 100, random)
#
# Kills korvane-cli with SIGKILL at random moments while it adds or removes a
# custom folder and checks after every kill that folders.txt holds the old or
# the new list exactly; then runs additions and removals from two processes
# at once and checks that no change is lost. Uses KORVANE_CLI when set, else
# builds korvane-cli in build/hard. Fails when a file broke or a change was lost.
# --lines N puts N more lines (folders that no longer exist) into the kill
# trial's folders.txt, for a large list: --lines 60000 takes a few minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
lines=0
if [[ ${1:-} == --lines ]]; then
  lines=$2
  shift 2
fi
kills=${1:-1000}
per_worker=${2:-100}
seed=${3:-}

source "$root/scripts/lib/cli.sh"
korvane_cli "$root"

python3 "$root/tests/trials/crash_trial.py" --self-test
python3 "$root/tests/trials/crash_trial.py" "$cli" --kills "$kills" --overlap "$per_worker" --lines "$lines" ${seed:+--seed "$seed"}
