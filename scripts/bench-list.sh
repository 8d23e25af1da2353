#!/bin/sh
# Folder list benchmark: builds it in Release, makes a folders.txt of 10,000
# custom lines (half existing folders, one in ten a duplicate written another
# way or through a link) and prints build_folder_list's time against a bare
# loop that resolves each line once.
#
#   scripts/bench-list.sh [--entries N] [--repetitions R]
#
# BUILD_DIR (default build/scan-release) and FIXTURE (default
# $BUILD_DIR/bench-list) may be set in the environment.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build/scan-release}
fixture=${FIXTURE:-$build/bench-list}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKORVANE_BUILD_SHELL=OFF -DKORVANE_BUILD_TESTS=OFF -DKORVANE_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target korvane_bench_list
exec "$build/bench/korvane_bench_list" "$fixture" "$@"
