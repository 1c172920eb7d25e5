#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, the libraries the Windows host needs that Debian does not ship for
# mingw-w64, into a cache outside the work tree:
#   ${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}/prefix   the installed libraries and headers
#   ${KOVREL_WINDOWS_CACHE}/src/<library>-<version>               the sources
#   ${KOVREL_WINDOWS_CACHE}/build/<library>-<version>             the build folders
#   ${KOVREL_WINDOWS_CACHE}/stamps/<library>-<version>            written once a library is installed
# A library whose stamp exists is skipped, so a second call costs nothing; a new version (a new
# Debian package) has another stamp and is built again. The other pieces of the Windows build (the
# WebView2 SDK, the OCR engine's libraries) come from their own scripts beside this one, called last.
# Several work trees may share the cache: one call at a time holds it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

cache=${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}
prefix="$cache/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
jobs=${KOVREL_JOBS:-2}
export KOVREL_WINDOWS_CACHE="$cache" KOVREL_WINDOWS_PREFIX="$prefix"

mkdir -p "$cache/src" "$cache/build" "$cache/stamps" "$prefix"
exec 9>"$cache/.lock"
flock 9

log() { echo "windows deps: $*" >&2; }

# The version of a Debian source package as this machine's archive has it (the installed binary
# package built from it names the same version).
source_version() {
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null
}

# Debian's sources need a deb-src entry for the same archive as the binary packages: the first entry
# of the machine's list (the main archive; the security archive's sources are not always served).
ensure_deb_src() {
  local ours=/etc/apt/sources.list.d/kovrel-deb-src.sources
  if [ -f "$ours" ] || [ -f /etc/apt/sources.list.d/kovrel-deb-src.list ] || grep -rqs '^\(Types:.*deb-src\|deb-src \)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  local list=/etc/apt/sources.list.d/debian.sources
  log "adding a deb-src entry for Debian's archive"
  if [ -f "$list" ]; then
    awk 'BEGIN { RS = ""; ORS = "\n" } NR == 1 { sub(/^Types: deb\n/, "Types: deb-src\n"); print }' \
      "$list" >"$ours"
  elif grep -qs '^deb ' /etc/apt/sources.list; then
    # The one-line format: the first archive's line, as a deb-src line.
    grep -m1 '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' \
      >/etc/apt/sources.list.d/kovrel-deb-src.list
  else
    echo "windows deps: no Debian archive found in apt's sources to add a deb-src entry for" >&2
    return 1
  fi
  apt-get update -qq
}

# Unpacks Debian's source package $1 at version $2 into $cache/src/$1-$2 (once).
debian_source() {
  local package=$1 version=$2 dest="$cache/src/$1-$2"
  if [ ! -f "$dest/.unpacked" ]; then
    ensure_deb_src
    local work="$cache/src/.fetch-$package"
    rm -rf "$work" "$dest"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq --only-source "$package=$version" >"$work.log" 2>&1) ||
      { cat "$work.log" >&2; return 1; }
    local unpacked
    unpacked=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)
    [ -n "$unpacked" ] || { echo "windows deps: apt-get source $package unpacked nothing" >&2; return 1; }
    mv "$unpacked" "$dest"
    rm -rf "$work" "$work.log"
    touch "$dest/.unpacked"
  fi
  echo "$dest"
}

# Configures, builds and installs the CMake project at $2 for Windows under the stamp $1.
cmake_cross() {
  local stamp=$1 source=$2
  shift 2
  local build="$cache/build/$stamp"
  rm -rf "$build"
  cmake -S "$source" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKOVREL_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF "$@" >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; return 1; }
  cmake --build "$build" -j"$jobs" >>"$build.log" 2>&1 || { tail -n 60 "$build.log" >&2; return 1; }
  cmake --install "$build" >>"$build.log" 2>&1 || { tail -n 30 "$build.log" >&2; return 1; }
}

# Brotli: the asset table's decoder (the encoder runs on the build machine only).
brotli_version=$(source_version libbrotli-dev)
brotli_stamp="brotli-$brotli_version"
if [ ! -f "$cache/stamps/$brotli_stamp" ]; then
  log "cross-building Brotli $brotli_version"
  started=$SECONDS
  source_dir=$(debian_source brotli "$brotli_version") || exit 1
  # Only the decoder's two static libraries and the headers: the encoder and the command-line tool
  # are not needed on Windows.
  build="$cache/build/$brotli_stamp"
  rm -rf "$build"
  cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DKOVREL_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DBROTLI_DISABLE_TESTS=ON \
    >"$build.log" 2>&1 || { cat "$build.log" >&2; exit 1; }
  cmake --build "$build" -j"$jobs" --target brotlicommon-static brotlidec-static >>"$build.log" 2>&1 ||
    { tail -n 60 "$build.log" >&2; exit 1; }
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -rf "$prefix/include/brotli"
  cp -r "$source_dir/c/include/brotli" "$prefix/include/"
  cp "$build/libbrotlicommon-static.a" "$build/libbrotlidec-static.a" "$prefix/lib/"
  touch "$cache/stamps/$brotli_stamp"
  log "Brotli built in $((SECONDS - started)) s"
fi

# GoogleTest: the host's tests, run under wine.
gtest_version=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)
[ -n "$gtest_version" ] || gtest_version=$(dpkg-query -W -f='${Version}' libgtest-dev)
gtest_stamp="googletest-$gtest_version"
if [ ! -f "$cache/stamps/$gtest_stamp" ]; then
  log "cross-building GoogleTest $gtest_version"
  started=$SECONDS
  cmake_cross "$gtest_stamp" /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  touch "$cache/stamps/$gtest_stamp"
  log "GoogleTest built in $((SECONDS - started)) s"
fi

# Release the cache for the scripts below; each takes care of its own pieces.
flock -u 9

for script in webview2-sdk.sh ocr-deps.sh; do
  if [ -f "$here/$script" ]; then
    bash "$here/$script"
  fi
done
