#!/usr/bin/env bash
# Installs the packages of scripts/packages.txt that are not installed yet.
# Does nothing (and needs no network) when all of them are there. Then fetches
# the WebView2 SDK for the Windows build (scripts/fetch-webview2-sdk.sh).
set -euo pipefail
here=$(dirname "$0")
list="$here/packages.txt"

missing=()
while read -r package _; do
  [[ -z $package || $package == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done <"$list"

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-packages: everything is installed"
else
  echo "install-packages: installing ${missing[*]}"
  sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-packages: run as root or install sudo" >&2; exit 1; }
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q "${missing[@]}"
fi

bash "$here/fetch-webview2-sdk.sh"
