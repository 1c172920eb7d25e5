#!/usr/bin/env bash
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, one pinned version) with the
# dotnet client into the Windows cache, outside the work tree, and prints the package's folder:
#
#   scripts/windows/webview2-sdk.sh      -> /var/cache/kovrel/windows/nuget/microsoft.web.webview2/<version>
#
# The cache is ${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}. A stamp records the restored
# version, so a second call does nothing but print the folder. The host's cross-build uses its
# header build/native/include/WebView2.h and ships runtimes/win-x64/native/WebView2Loader.dll.
set -euo pipefail

version=1.0.2903.40
cache=${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}
packages="$cache/nuget"
package_dir="$packages/microsoft.web.webview2/$version"
stamp="$packages/.webview2-$version"

if [ -f "$stamp" ] && [ -f "$package_dir/build/native/include/WebView2.h" ] &&
   [ -f "$package_dir/runtimes/win-x64/native/WebView2Loader.dll" ]; then
  echo "$package_dir"
  exit 0
fi

command -v dotnet >/dev/null 2>&1 || { echo "webview2-sdk: the dotnet client is needed" >&2; exit 1; }
mkdir -p "$packages"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A throwaway project whose only purpose is the package reference; nothing of it is built.
cat >"$work/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
    <RestorePackagesPath>$packages</RestorePackagesPath>
    <DisableImplicitNuGetFallbackFolder>true</DisableImplicitNuGetFallbackFolder>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="Microsoft.Web.WebView2" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! dotnet restore "$work/restore.csproj" --packages "$packages" >"$work/restore.log" 2>&1; then
  cat "$work/restore.log" >&2
  echo "webview2-sdk: cannot restore Microsoft.Web.WebView2 $version" >&2
  exit 1
fi
for file in build/native/include/WebView2.h runtimes/win-x64/native/WebView2Loader.dll; do
  [ -f "$package_dir/$file" ] || { echo "webview2-sdk: the package has no $file" >&2; exit 1; }
done
touch "$stamp"
echo "$package_dir"
