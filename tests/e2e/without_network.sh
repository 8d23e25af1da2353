#!/bin/sh
# Runs a command where no packet can leave the machine: in a network namespace
# of its own with only the loopback interface, and a mount namespace whose
# /etc/resolv.conf names 127.0.0.1, where nothing answers. A name lookup then
# fails at once, on loopback. Exits with 77 (skipped) where namespaces cannot
# be made.
#   without_network.sh COMMAND [ARGS...]
set -eu
if ! unshare --net --mount true 2>/dev/null; then
  echo "skipped: unshare --net --mount is not allowed here" >&2
  exit 77
fi
resolv=$(mktemp)
trap 'rm -f "$resolv"' EXIT
echo "nameserver 127.0.0.1" > "$resolv"
KORVANE_E2E_WITHOUT_NETWORK=1 unshare --net --mount sh -c \
  'ip link set lo up && mount --bind "$0" /etc/resolv.conf && exec "$@"' "$resolv" "$@"
