#!/usr/bin/env bash
# Every fuzz target for a bounded time (KORVANE_FUZZ_SECONDS each, default 49:
# nine targets take what eight took at 55, under ten minutes with the build).
# Fails on any crash, leak, sanitizer report or broken property.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
exec "$root/scripts/fuzz.sh" all "${KORVANE_FUZZ_SECONDS:-49}"
