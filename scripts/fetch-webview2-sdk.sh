#!/usr/bin/env bash
# Fetches the WebView2 SDK (NuGet package Microsoft.Web.WebView2, the version
# pinned in tools/webview2-sdk/webview2-sdk.csproj) into build/webview2-sdk,
# where the Windows build looks for it. Needs the .NET SDK (`dotnet`); without
# it, or when the restore fails, says so and leaves the Windows build to build
# what needs no SDK.
# Does nothing, and needs no network, when the package is already there.
#   scripts/fetch-webview2-sdk.sh [DESTINATION]   (default build/webview2-sdk)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
project=$root/tools/webview2-sdk/webview2-sdk.csproj
dest=${1:-$root/build/webview2-sdk}
version=$(sed -n 's/.*Include="Microsoft.Web.WebView2" Version="\[\([^]]*\)\]".*/\1/p' "$project")
package=$dest/packages/microsoft.web.webview2/$version

if [[ -f $package/build/native/include/WebView2.h && -f $package/build/native/x64/WebView2Loader.dll ]]; then
  echo "fetch-webview2-sdk: WebView2 SDK $version is there"
  exit 0
fi
if ! command -v dotnet >/dev/null; then
  echo "fetch-webview2-sdk: no .NET SDK (dotnet) on PATH: the Windows build will leave korvane-agent.exe out" >&2
  echo "  (or point it at an unpacked Microsoft.Web.WebView2 $version package: -DKORVANE_WEBVIEW2_SDK_DIR=...)" >&2
  exit 0
fi
# Restored from a copy so that no obj/ folder lands in the source tree.
mkdir -p "$dest"
cp "$project" "$dest/"
export DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! dotnet restore "$dest/$(basename "$project")" --packages "$dest/packages"; then
  echo "fetch-webview2-sdk: restoring Microsoft.Web.WebView2 $version failed (above): the Windows build will leave korvane-agent.exe out" >&2
  exit 0
fi
echo "fetch-webview2-sdk: WebView2 SDK $version in $package"
