#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for a bounded time each.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]      (defaults: all, 60)
#
# Builds build/fuzz with clang when needed. Each target starts from its seed
# corpus in fuzz/corpus/<target> and keeps what it learns in
# build/fuzz/work/<target>, so longer sessions pick up where the last stopped.
# Any crash, leak, sanitizer report, timeout or broken property fails the run;
# the input that did it is saved as build/fuzz/artifacts/<target>-crash-*.
# Replay one with: build/fuzz/fuzz/fuzz_<target> <file>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${KORVANE_FUZZ_BUILD:-$root/build/fuzz}
which=${1:-all}
seconds=${2:-60}

if [[ ! -f $build/build.ninja ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DKORVANE_BUILD_FUZZERS=ON -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_SHELL=OFF >/dev/null
fi
ninja -C "$build" -j2 korvane_fuzzers >/dev/null

mapfile -t all < <(cd "$root/fuzz" && ls ./*_fuzz.cpp | sed -e 's|^\./||' -e 's|_fuzz\.cpp$||')
if [[ $which == all ]]; then
  targets=("${all[@]}")
elif [[ -f $root/fuzz/${which}_fuzz.cpp ]]; then
  targets=("$which")
else
  echo "fuzz.sh: unknown target '$which' (one of: ${all[*]})" >&2
  exit 2
fi

# Every report is fatal; leaks are checked at the end of each input.
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

mkdir -p "$build/artifacts" "$build/logs"
failed=0
for target in "${targets[@]}"; do
  work=$build/work/$target
  log=$build/logs/$target.log
  mkdir -p "$work"
  status=0
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=78 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" "$root/fuzz/corpus/$target" \
    >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus=$(find "$work" -type f | wc -l)
  # A report that somehow did not stop the run still fails it.
  if [[ $status -ne 0 ]] || grep -qE 'runtime error:|ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|property failed' "$log"; then
    echo "fuzz $target: FAILED (exit $status) after ${runs:-?} executions; log: $log"
    grep -E 'property failed|runtime error|ERROR:|SUMMARY|Test unit written' "$log" | head -n 8 | sed 's/^/  /'
    failed=1
  else
    echo "fuzz $target: ${runs:-?} executions in ${seconds} s, corpus $corpus inputs, no finding"
  fi
done
exit $failed
