#!/usr/bin/env bash
# Builds every target and runs every test: installs what is missing, then runs
# each executable scripts/stages/*.sh in name order. Stops at the first stage
# that fails and exits with its status. To add a stage, drop an executable
# NN-name.sh into scripts/stages.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

summary=()
elapsed() { echo $(( $(date +%s) - $1 )); }
print_summary() {
  echo
  echo "== summary =="
  printf '  %s\n' "${summary[@]}"
}

start=$(date +%s)
if ! bash scripts/install-packages.sh; then
  echo "test: installing the packages failed" >&2
  exit 1
fi
summary+=("$(printf '%-24s %-8s %5ss' packages ok "$(elapsed "$start")")")

status=0
for stage in scripts/stages/*.sh; do
  name=$(basename "$stage" .sh)
  if [[ ! -x $stage ]]; then
    summary+=("$(printf '%-24s %-8s' "$name" 'not run (not executable)')")
    continue
  fi
  echo
  echo "== $name =="
  start=$(date +%s)
  "$stage"
  status=$?
  if [[ $status -ne 0 ]]; then
    summary+=("$(printf '%-24s %-8s %5ss  (exit %d)' "$name" FAILED "$(elapsed "$start")" "$status")")
    break
  fi
  summary+=("$(printf '%-24s %-8s %5ss' "$name" ok "$(elapsed "$start")")")
done

print_summary
if [[ $status -ne 0 ]]; then
  echo "test: FAILED" >&2
  exit "$status"
fi
echo "test: all stages passed"
