#!/usr/bin/env bash
# Cross-builds the OCR engine's libraries for 64-bit Windows from Debian's source packages: libpng,
# Leptonica and Tesseract, static, into the cache prefix the toolchain file searches. zlib comes
# ready-made from Debian (libz-mingw-w64-dev). Each library is built once per machine: a stamp in
# $cache/stamps names its source version and this recipe's revision, so a second call costs nothing
# and a changed recipe (or, with KOVREL_OCR_DEPS_REFRESH=1, a newer version in the archive) rebuilds
# it and what depends on it. Called by deps.sh; may be called alone.
#
#   scripts/windows/ocr-deps.sh        (KOVREL_WINDOWS_CACHE, default /var/cache/kovrel/windows)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

cache=${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}
prefix=$cache/prefix
work=$cache/ocr
stamps=$cache/stamps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${KOVREL_BUILD_JOBS:-2}
triplet=x86_64-w64-mingw32
mingw_root=/usr/$triplet

# Bump when the flags below change: every library is rebuilt.
recipe=1

# Tesseract is built with these changes (scripts/windows/patches/).
tesseract_patches=("$root"/scripts/windows/patches/tesseract-*.patch)
[ -f "${tesseract_patches[0]}" ] || tesseract_patches=()
# The revision a library's stamp names: the recipe, and what else of ours goes into the library.
revision_of() {
  case $1 in
    tesseract) echo "$recipe-$(cat "${tesseract_patches[@]}" </dev/null | sha256sum | cut -c1-12)" ;;
    *) echo "$recipe" ;;
  esac
}

# The Debian source packages and the upstream series the host is written against.
declare -A series=([libpng1.6]=1.6. [leptonlib]=1.82. [tesseract]=5.3.)

log() { echo "ocr-deps: $*"; }
die() { echo "ocr-deps: $*" >&2; exit 1; }

[ -f "$mingw_root/lib/libz.a" ] ||
  die "zlib for mingw is missing: install the Debian package libz-mingw-w64-dev"
command -v "$triplet-g++-posix" >/dev/null ||
  die "the mingw-w64 compiler is missing: install g++-mingw-w64-x86-64-posix"
command -v dpkg-source >/dev/null || die "dpkg-source is missing: install the Debian package dpkg-dev"
mkdir -p "$prefix" "$work" "$stamps"
# One build at a time per cache (several work trees may share it).
exec 8>"$work/.lock"
flock 8

# ---- Debian's source packages, through an apt configuration of our own ------------------------
# The machine's apt may list binary packages only; a private list of deb-src entries for the same
# archives keeps the machine's configuration untouched.
apt_dir=$work/apt
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
          -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")

source_entries() {
  # One-line entries of the machine's Debian archives, turned into source entries.
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' "$file"
  done
  # deb822 stanzas of the machine's Debian binary archives.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /URIs:[^\n]*debian/ && /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
  done
}

apt_ready=
prepare_apt() {
  [ -n "$apt_ready" ] && return
  mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  local entries
  entries=$(source_entries)
  [ -n "$entries" ] || die "no Debian archive in the machine's apt sources to take source packages from"
  if grep -q '^Types:' <<<"$entries"; then
    : >"$apt_dir/sources.list"
    printf '%s\n' "$entries" >"$apt_dir/parts/debian-src.sources"
  else
    printf '%s\n' "$entries" >"$apt_dir/sources.list"
  fi
  log "reading the Debian source index"
  apt-get "${apt_opts[@]}" update -qq >/dev/null || die "apt-get update (source index) failed"
  apt_ready=1
}

# The versions of a source package the archive lists, newest first.
source_versions() {
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' |
    sort -rVu
}

# Unpacks the source package $1 at version $2 into $work/src/$1-$2 (once). Fails when the archive
# lists that version but does not serve its files (a mirror without the security sources).
fetch_source() {
  local package=$1 version=$2 dir=$work/src/$1-$2
  if [ ! -f "$dir/.unpacked" ]; then
    rm -rf "$dir" "$work/src/download-$package"
    mkdir -p "$work/src/download-$package"
    if ! (cd "$work/src/download-$package" &&
      apt-get "${apt_opts[@]}" source -qq --download-only "$package=$version" >/dev/null 2>&1 &&
      dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null); then
      rm -rf "$dir" "$work/src/download-$package"
      return 1
    fi
    rm -rf "$work/src/download-$package"
    touch "$dir/.unpacked"
  fi
}

# ---- The builds -------------------------------------------------------------------------------
# No -march=native anywhere: the teachers' processors are not this machine's. GCC does not keep the
# stack 32-byte aligned on 64-bit Windows, so AVX code must not assume aligned spills.
flags="-O2 -Wa,-muse-unaligned-vector-move"
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
export PKG_CONFIG_PATH=""

cmake_build() {  # name source-dir cmake-args...
  local name=$1 src=$2
  shift 2
  local build=$work/build/$name
  rm -rf "$build"
  mkdir -p "$work/build"
  cmake -S "$src" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKOVREL_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_RELEASE="-DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF "$@" >"$build.configure.log" 2>&1 ||
    { tail -40 "$build.configure.log" >&2; die "configuring $name failed (log: $build.configure.log)"; }
  cmake --build "$build" -j"$jobs" >"$build.build.log" 2>&1 ||
    { tail -40 "$build.build.log" >&2; die "building $name failed (log: $build.build.log)"; }
  cmake --install "$build" >"$build.install.log" 2>&1 ||
    { tail -40 "$build.install.log" >&2; die "installing $name failed"; }
  rm -rf "$build"
}

zlib_args=(-DZLIB_INCLUDE_DIR="$mingw_root/include" -DZLIB_LIBRARY="$mingw_root/lib/libz.a")

build_libpng() {
  cmake_build libpng "$1" "${zlib_args[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_FRAMEWORK=OFF \
    -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=OFF
}

build_leptonlib() {
  # PNG (and zlib under it) only: the page arrives as PNG.
  cmake_build leptonica "$1" "${zlib_args[@]}" \
    -DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include" \
    -DSW_BUILD=OFF -DBUILD_PROG=OFF -DENABLE_ZLIB=ON -DENABLE_PNG=ON -DENABLE_GIF=OFF \
    -DENABLE_JPEG=OFF -DENABLE_TIFF=OFF -DENABLE_WEBP=OFF -DENABLE_OPENJPEG=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenJPEG=ON
}

build_tesseract() {
  # -march=native is probed and, when the compiler knows it, given to the dot product: answering
  # the probe "no" keeps the build machine's processor out of the program.
  # The build works on a copy of the unpacked source, changed there only.
  local src=$work/build/tesseract-source
  rm -rf "$src"
  mkdir -p "$work/build"
  cp -a "$1" "$src"
  # mingw's import library is libws2_32.a: the spelling "Ws2_32" is found on Windows only.
  grep -rl 'Ws2_32' "$src/CMakeLists.txt" "$src/cmake" 2>/dev/null |
    xargs -r sed -i 's/\bWs2_32\b/ws2_32/g'
  # Our changes to the source, so that it reads as Debian's build of it does (each file says why).
  local change
  for change in "${tesseract_patches[@]}"; do
    patch -d "$src" -p1 -s -f --no-backup-if-mismatch <"$change" ||
      die "cannot apply $change to Tesseract $(basename "$1")"
  done
  local leptonica_dir
  leptonica_dir=$(dirname "$(find "$prefix/lib" -name 'LeptonicaConfig.cmake' -print -quit)")
  [ -d "$leptonica_dir" ] || die "Leptonica's CMake package is missing from $prefix"
  cmake_build tesseract "$src" "${zlib_args[@]}" \
    -DLeptonica_DIR="$leptonica_dir" \
    -DSW_BUILD=OFF -DOPENMP_BUILD=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF \
    -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON \
    -DGRAPHICS_DISABLED=ON -DINSTALL_CONFIGS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON
  rm -rf "$src"
}

# Builds each library that has no stamp of this recipe; a rebuilt library rebuilds those after it.
# A stamped library is kept without asking the archive; KOVREL_OCR_DEPS_REFRESH=1 asks it and
# rebuilds what it now offers in a newer version.
rebuilt=
for package in libpng1.6 leptonlib tesseract; do
  rev=$(revision_of "$package")
  stamp=$(compgen -G "$stamps/ocr-$package-*-r$rev" | head -1 || true)
  if [ -n "$stamp" ] && [ -z "$rebuilt" ] && [ -z "${KOVREL_OCR_DEPS_REFRESH:-}" ]; then
    log "$package: ${stamp#"$stamps/ocr-$package-"} (cached)"
    continue
  fi
  prepare_apt
  # The newest version of the series that the archive serves.
  version=
  for candidate in $(source_versions "$package"); do
    upstream=${candidate#*:}
    upstream=${upstream%%-*}
    [[ $upstream. == ${series[$package]}* ]] || continue
    if [ -f "$stamps/ocr-$package-$candidate-r$rev" ] && [ -z "$rebuilt" ]; then
      version=$candidate
      break
    fi
    if fetch_source "$package" "$candidate"; then
      version=$candidate
      break
    fi
    log "$package $candidate: listed but not served by the archive; trying an older version"
  done
  [ -n "$version" ] ||
    die "the archive serves no source package $package of the ${series[$package]}x series"
  want="$stamps/ocr-$package-$version-r$rev"
  if [ -f "$want" ] && [ -z "$rebuilt" ]; then
    log "$package: $version-r$rev (cached)"
    continue
  fi
  src=$work/src/$package-$version
  log "$package $version: building (log in $work/build)"
  start=$SECONDS
  case $package in
    libpng1.6) build_libpng "$src" ;;
    leptonlib) build_leptonlib "$src" ;;
    tesseract) build_tesseract "$src" ;;
  esac
  rm -f "$stamps/ocr-$package-"*
  touch "$want"
  rebuilt=1
  log "$package $version: built in $((SECONDS - start)) s"
done
