# Sourced: sets $version to the project's version, read from the top-level
# CMakeLists.txt, where it is written once.
version=$(sed -n 's/^project(korvane_agent VERSION \([0-9.]*\) .*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
if [[ -z $version ]]; then
  echo "version.sh: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
