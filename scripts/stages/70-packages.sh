#!/usr/bin/env bash
# The release artefacts from the builds of the earlier stages: the Debian
# package (build/linux) installed into a throw-away root, run and removed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
source scripts/lib/version.sh

cmake --preset linux >/dev/null
(cd build/linux && cpack -G DEB >/dev/null)
bash tests/packages/deb_test.sh "build/linux/packages/korvane-agent_${version}_amd64.deb" "$version"
