#!/bin/sh
# Scan benchmark: builds the benchmark in Release, generates a Community folder
# of 20,000 packages (kept for later runs) and prints the scan's time against a
# bare list-and-read loop, and its peak memory against the answer's size.
#
#   scripts/bench-scan.sh [--packages N] [--repetitions R] [--readers C,U] [--cold]
#
# --readers C,U: the scan's reader threads while the manifests are cached, and
# from the first read that asks a disk (default: one a core but the calling
# thread's, and 16; --readers N is N,N; at least one reads, besides the
# calling thread's reads from the caches).
# --cold: also times runs with the page cache dropped before each (as root).
#
# BUILD_DIR (default build/scan-release) and FIXTURE (default
# $BUILD_DIR/bench-community) may be set in the environment.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/scan-release}
fixture=${FIXTURE:-$build/bench-community}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_BUILD_SHELL=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target korvane_bench_scan
exec "$build/bench/korvane_bench_scan" "$fixture" "$@"
