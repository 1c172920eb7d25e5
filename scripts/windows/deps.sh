#!/usr/bin/env bash
# Cross-builds, for 64-bit Windows, the libraries the Windows host needs that Debian does not ship for
# mingw-w64, static, from Debian's own sources, into a cache outside the work tree; then restores the
# WebView2 SDK (webview2-sdk.sh). zlib comes ready-made from Debian (libz-mingw-w64-dev).
#
#   scripts/windows/deps.sh [library...]     (default: every library below, then the WebView2 SDK)
#
#   KOVREL_WINDOWS_CACHE   the cache, default /var/cache/kovrel/windows:
#     prefix/                                  the installed libraries and headers
#     src/<source package>-<version>/          the unpacked sources
#     build/<library>.log                      the last build's log (its folder goes once installed)
#     apt/                                     the apt configuration that fetches the sources
#     stamps/<library>-<version>-r<revision>   written once a library is installed
#   KOVREL_JOBS            parallel jobs of each build (default: the number of processors)
#   KOVREL_DEPS_REFRESH=1  asks the archive for a newer version of each library taken from a series
#
# A library whose stamp exists is kept, so a second call costs nothing. The stamp names the version
# and the recipe's revision (for Tesseract, with a hash of our patches): a new version, a bumped
# revision or a changed patch builds the library again, and the libraries built after it.
# Several work trees may share the cache: one call at a time holds it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

cache=${KOVREL_WINDOWS_CACHE:-/var/cache/kovrel/windows}
prefix=$cache/prefix
stamps=$cache/stamps
toolchain=$root/cmake/mingw-w64-x86_64.cmake
jobs=${KOVREL_JOBS:-$(nproc)}
triplet=x86_64-w64-mingw32
mingw_root=/usr/$triplet
export KOVREL_WINDOWS_CACHE="$cache" KOVREL_WINDOWS_PREFIX="$prefix"

# ---- The libraries, in build order ----------------------------------------------------------------
# source    a Debian source package (fetched from the machine's Debian archive), or a folder
# version   =<package>: the source version of that installed Debian package (the Linux build's own);
#           <series>:   the newest version of the series that the archive serves
# rev       the recipe's revision: bump it when the library's flags below change
# after     the library it is built on: rebuilt when that one is
# build     cmake (configure, build, install), or a function of its own below
# flags     the configure flags: `portable` ones (see portable_flags) or CMake's Release defaults
libraries='
# library   source               version          rev  after      build      flags
brotli      brotli               =libbrotli-dev   1    -          brotli     release
googletest  /usr/src/googletest  =googletest      1    -          cmake      release
libpng      libpng1.6            1.6.             1    -          cmake      portable
leptonica   leptonlib            1.82.            1    libpng     cmake      portable
tesseract   tesseract            5.3.             1    leptonica  tesseract  portable
'

zlib_args="-DZLIB_INCLUDE_DIR=$mingw_root/include -DZLIB_LIBRARY=$mingw_root/lib/libz.a"
declare -A configure_args=(
  # Brotli: the asset table's decoder (the encoder runs on the build machine only).
  [brotli]="-DBROTLI_DISABLE_TESTS=ON"
  # GoogleTest: the host's tests, run under wine.
  [googletest]="-DBUILD_GMOCK=ON -DINSTALL_GTEST=ON"
  # libpng: the page arrives as PNG.
  [libpng]="$zlib_args -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
    -DPNG_FRAMEWORK=OFF -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON
    -DSKIP_INSTALL_FILES=OFF"
  # Leptonica: PNG (and zlib under it) only.
  [leptonica]="$zlib_args -DPNG_LIBRARY=$prefix/lib/libpng16.a -DPNG_PNG_INCLUDE_DIR=$prefix/include
    -DSW_BUILD=OFF -DBUILD_PROG=OFF -DENABLE_ZLIB=ON -DENABLE_PNG=ON -DENABLE_GIF=OFF
    -DENABLE_JPEG=OFF -DENABLE_TIFF=OFF -DENABLE_WEBP=OFF -DENABLE_OPENJPEG=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_GIF=ON -DCMAKE_DISABLE_FIND_PACKAGE_JPEG=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON -DCMAKE_DISABLE_FIND_PACKAGE_WebP=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenJPEG=ON"
  # Tesseract: no OpenMP, libarchive, curl, TIFF or training tools. -march=native is probed and,
  # when the compiler knows it, given to the dot product: answering the probe "no" keeps the build
  # machine's processor out of the program.
  [tesseract]="$zlib_args -DLeptonica_DIR=$prefix/lib/cmake/leptonica
    -DSW_BUILD=OFF -DOPENMP_BUILD=OFF -DCOMPILER_SUPPORTS_MARCH_NATIVE=OFF
    -DBUILD_TRAINING_TOOLS=OFF -DBUILD_TESTS=OFF -DDISABLE_ARCHIVE=ON -DDISABLE_CURL=ON
    -DGRAPHICS_DISABLED=ON -DINSTALL_CONFIGS=OFF
    -DCMAKE_DISABLE_FIND_PACKAGE_OpenMP=ON -DCMAKE_DISABLE_FIND_PACKAGE_TIFF=ON"
)

# No -march=native anywhere: the teachers' processors are not this machine's. GCC does not keep the
# stack 32-byte aligned on 64-bit Windows, so AVX code must not assume aligned spills.
portable_flags="-O2 -Wa,-muse-unaligned-vector-move"

# Tesseract is built with these changes (scripts/windows/patches/); its stamp names their hash.
tesseract_patches=("$here"/patches/tesseract-*.patch)
[ -f "${tesseract_patches[0]}" ] || tesseract_patches=()

log() { echo "windows deps: $*" >&2; }
die() { echo "windows deps: $*" >&2; exit 1; }

case $cache in *[[:space:]]*) die "the cache's path must hold no spaces: $cache" ;; esac
[ -f "$mingw_root/lib/libz.a" ] ||
  die "zlib for mingw is missing: install the Debian package libz-mingw-w64-dev"
command -v "$triplet-g++-posix" >/dev/null ||
  die "the mingw-w64 compiler is missing: install g++-mingw-w64-x86-64-posix"
command -v dpkg-source >/dev/null || die "dpkg-source is missing: install the Debian package dpkg-dev"

mkdir -p "$prefix" "$stamps" "$cache/src" "$cache/build"
exec 9>"$cache/.lock"
flock 9

# ---- Debian's source packages, through an apt configuration of our own ----------------------------
# The machine's apt may list binary packages only: a private list of deb-src entries for the same
# Debian archives, with its own index and download folders, leaves the machine's configuration alone.
apt_dir=$cache/apt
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
  rm -f "$apt_dir/parts/"*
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
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ { print $2 }' | sort -rVu
}

# Unpacks the source package $1 at version $2 into $cache/src/$1-$2 (once). apt checks the files
# against the archive's signed index. Fails when the archive lists that version but does not serve
# its files (a mirror without the security sources).
fetch_source() {
  local package=$1 version=$2 dir=$cache/src/$1-$2 download=$cache/src/download-$1
  [ -f "$dir/.unpacked" ] && return 0
  prepare_apt
  rm -rf "$dir" "$download"
  mkdir -p "$download"
  if ! (cd "$download" &&
    apt-get "${apt_opts[@]}" source -qq --download-only "$package=$version" >/dev/null 2>&1 &&
    dpkg-source --no-check -x ./*.dsc "$dir" >/dev/null); then
    rm -rf "$dir" "$download"
    return 1
  fi
  rm -rf "$download"
  touch "$dir/.unpacked"
}

# ---- The builds -------------------------------------------------------------------------------------
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig"
export PKG_CONFIG_PATH=""

configure() {  # library source-dir flags extra-args...
  local library=$1 src=$2 flags=$3
  shift 3
  local build=$cache/build/$library
  local -a compile_flags=()
  if [ "$flags" = portable ]; then
    compile_flags=(-DCMAKE_C_FLAGS="$portable_flags" -DCMAKE_CXX_FLAGS="$portable_flags"
                   -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG)
  fi
  rm -rf "$build"
  # shellcheck disable=SC2086  # the table's flags are words (the cache's path holds no spaces)
  cmake -S "$src" -B "$build" -G "Unix Makefiles" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKOVREL_WINDOWS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
    "${compile_flags[@]}" ${configure_args[$library]} "$@" >>"$build.log" 2>&1 ||
    { tail -n 40 "$build.log" >&2; die "configuring $library failed (log: $build.log)"; }
}

compile() {  # library [targets...]
  local build=$cache/build/$1
  shift
  local -a targets=()
  (($#)) && targets=(--target "$@")
  cmake --build "$build" -j"$jobs" "${targets[@]}" >>"$build.log" 2>&1 ||
    { tail -n 60 "$build.log" >&2; die "building $(basename "$build") failed (log: $build.log)"; }
}

install_built() {  # library
  local build=$cache/build/$1
  cmake --install "$build" >>"$build.log" 2>&1 ||
    { tail -n 30 "$build.log" >&2; die "installing $1 failed (log: $build.log)"; }
}

build_cmake() {  # library source-dir flags
  configure "$1" "$2" "$3"
  compile "$1"
  install_built "$1"
}

build_brotli() {  # library source-dir flags
  # Only the decoder's two static libraries and the headers: the encoder and the command-line tool
  # are not needed on Windows.
  local build=$cache/build/$1
  configure "$1" "$2" "$3"
  compile "$1" brotlicommon-static brotlidec-static
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -rf "$prefix/include/brotli"
  cp -r "$2/c/include/brotli" "$prefix/include/"
  cp "$build/libbrotlicommon-static.a" "$build/libbrotlidec-static.a" "$prefix/lib/"
}

build_tesseract() {  # library source-dir flags
  # The build works on a copy of the unpacked source, changed there only.
  local src=$cache/build/tesseract-source
  rm -rf "$src"
  cp -a "$2" "$src"
  # mingw's import library is libws2_32.a: the spelling "Ws2_32" is found on Windows only.
  grep -rl 'Ws2_32' "$src/CMakeLists.txt" "$src/cmake" 2>/dev/null |
    xargs -r sed -i 's/\bWs2_32\b/ws2_32/g'
  # Our changes to the source, so that it reads as Debian's build of it does (each file says why).
  local change
  for change in "${tesseract_patches[@]}"; do
    patch -d "$src" -p1 -s -f --no-backup-if-mismatch <"$change" ||
      die "cannot apply $change to Tesseract $(basename "$2")"
  done
  [ -f "$prefix/lib/cmake/leptonica/LeptonicaConfig.cmake" ] ||
    die "Leptonica's CMake package is missing from $prefix"
  build_cmake "$1" "$src" "$3"
  rm -rf "$src"
}

# ---- Stamps ---------------------------------------------------------------------------------------
# The revision a library's stamp names: the table's, and what else of ours goes into the library.
revision_of() {  # library rev
  case $1 in
    tesseract) echo "$2-$(cat "${tesseract_patches[@]}" </dev/null | sha256sum | cut -c1-12)" ;;
    *) echo "$2" ;;
  esac
}

# Stamps written by the two scripts this one replaces name the same builds: brotli-<version> and
# googletest-<version> (revision 1), ocr-<source package>-<version>-r<revision>. One found is
# answered by a stamp of today's form beside it (the old one stays, for older work trees).
adopt_older_stamp() {  # library source version-or-* revision
  local library=$1 source=$2 version=$3 revision=$4 old
  old=$(compgen -G "$stamps/ocr-$source-$version-r$revision" | head -n 1 || true)
  if [ -n "$old" ]; then
    version=${old#"$stamps/ocr-$source-"}
    version=${version%"-r$revision"}
  elif [ "$version" != '*' ] && [ "$revision" = 1 ] && [ -f "$stamps/$library-$version" ]; then
    old=$stamps/$library-$version
  else
    return 1
  fi
  touch "$stamps/$library-$version-r$revision"
}

# The version of a library that has a stamp of this revision, if any.
stamped_version() {  # library source version-or-* revision
  local stamp
  stamp=$(compgen -G "$stamps/$1-$3-r$4" | head -n 1 || true)
  if [ -z "$stamp" ] && adopt_older_stamp "$@"; then
    stamp=$(compgen -G "$stamps/$1-$3-r$4" | head -n 1 || true)
  fi
  [ -n "$stamp" ] || return 1
  stamp=${stamp#"$stamps/$1-"}
  echo "${stamp%"-r$4"}"
}

# The newest version of the series $2 of source package $1 that the archive serves (fetched).
newest_served() {  # source series
  local candidate upstream
  for candidate in $(source_versions "$1"); do
    upstream=${candidate#*:}
    upstream=${upstream%%-*}
    [[ $upstream. == "$2"* ]] || continue
    if fetch_source "$1" "$candidate"; then
      echo "$candidate"
      return 0
    fi
    log "$1 $candidate: listed but not served by the archive; trying an older version"
  done
  die "the archive serves no source package $1 of the ${2}x series"
}

# ---- What to build --------------------------------------------------------------------------------
declare -A after_of=()
order=()
while read -r -u 3 library source version rev after build flags; do
  [ -n "$library" ] && [ "${library:0:1}" != "#" ] || continue
  order+=("$library")
  after_of[$library]=$after
done 3<<<"$libraries"

declare -A wanted=()
want() {
  [ -n "${after_of[$1]+set}" ] || die "no library $1 (known: ${order[*]})"
  wanted[$1]=1
  [ "${after_of[$1]}" = - ] || want "${after_of[$1]}"
}
if (($#)); then
  for library in "$@"; do want "$library"; done
else
  for library in "${order[@]}"; do wanted[$library]=1; done
fi

declare -A rebuilt=()
while read -r -u 3 library source version rev after build flags; do
  [ -n "$library" ] && [ "${library:0:1}" != "#" ] && [ -n "${wanted[$library]:-}" ] || continue
  revision=$(revision_of "$library" "$rev")
  forced=
  [ "$after" != - ] && [ -n "${rebuilt[$after]:-}" ] && forced=1

  case $version in
    =*)  # the installed package's version: its stamp, or a build
      package=${version#=}
      version=$(dpkg-query -W -f='${source:Version}' "$package" 2>/dev/null || true)
      [ -n "$version" ] || die "the Debian package $package is not installed"
      if [ -z "$forced" ] && stamped_version "$library" "$source" "$version" "$revision" >/dev/null; then
        continue
      fi ;;
    *)  # a series: any stamp of it is kept, unless the archive is asked for a newer version
      series=$version
      if [ -z "$forced" ] && [ -z "${KOVREL_DEPS_REFRESH:-}" ] &&
         stamped_version "$library" "$source" '*' "$revision" >/dev/null; then
        continue
      fi
      prepare_apt
      version=$(newest_served "$source" "$series")
      if [ -z "$forced" ] && stamped_version "$library" "$source" "$version" "$revision" >/dev/null; then
        continue
      fi ;;
  esac

  case $source in
    /*) src=$source ;;
    *) fetch_source "$source" "$version" || die "cannot fetch the source package $source $version"
       src=$cache/src/$source-$version ;;
  esac
  log "$library $version: building (log: $cache/build/$library.log)"
  started=$SECONDS
  : >"$cache/build/$library.log"
  "build_$build" "$library" "$src" "$flags"
  rm -rf "${cache:?}/build/$library"
  rm -f "$stamps/$library-"*-r* "$stamps/$library-$version" "$stamps/ocr-$source-"*
  touch "$stamps/$library-$version-r$revision"
  rebuilt[$library]=1
  log "$library $version: built in $((SECONDS - started)) s"
done 3<<<"$libraries"

# The WebView2 SDK, when every library is asked for.
if ((!$#)); then
  bash "$here/webview2-sdk.sh" >/dev/null
fi
