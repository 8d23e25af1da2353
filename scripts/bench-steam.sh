#!/bin/sh
# Detection benchmark (Linux): builds the benchmark in Release and times
# list_folders in a temporary home with three Steam libraries, an absent one
# and both simulators' Proton prefixes.
#
#   scripts/bench-steam.sh [--repetitions R]
#
# BUILD_DIR (default build/bench-release) may be set in the environment.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/bench-release}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_BUILD_SHELL=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target korvane_bench_steam
exec "$build/bench/korvane_bench_steam" "$@"
