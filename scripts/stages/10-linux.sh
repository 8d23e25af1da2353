#!/usr/bin/env bash
# Linux: the native build (preset linux, build/linux) and its whole test suite.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset linux
cmake --build --preset linux
ctest --preset linux
