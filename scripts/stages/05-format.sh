#!/usr/bin/env bash
# Formatting: every C++ file the repository tracks must already be formatted
# by the tree's .clang-format. Runs first: it takes a second and needs no build.
set -euo pipefail
cd "$(dirname "$0")/../.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "format: run  clang-format -i \$(git ls-files '*.cpp' '*.h')  and commit the result" >&2
  exit 1
fi
echo "format: ${#files[@]} files formatted"
