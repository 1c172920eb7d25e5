#!/usr/bin/env bash
# Installs what the program needs and builds it. Safe to call again: each step is skipped when it is
# already done, so a second call costs a few seconds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

debian_packages=(
  cmake g++ make pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libgtest-dev
  webkit2gtk-driver xvfb xauth x11-utils xdotool xclip imagemagick poppler-utils
  fonts-noto-core fonts-noto-color-emoji
  librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian
  libtesseract-dev libleptonica-dev tesseract-ocr-ara tesseract-ocr-eng tesseract-ocr
  chromium chromium-driver libcpp-httplib-dev
)
# The Windows build: the cross compiler, wine to run its tests, NSIS for the installer, zlib for
# mingw; dpkg-dev unpacks the Debian sources of the libraries cross-built for it.
if [ "${KOVREL_SKIP_WINDOWS:-0}" != 1 ]; then
  debian_packages+=(g++-mingw-w64-x86-64-posix wine64 nsis libz-mingw-w64-dev)
fi

missing=()
for pkg in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap: run as root (or install these Debian packages first): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages: reinstall only when the lock file changed since the last install.
lock_sum=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f node_modules/.kovrel-lock ] || [ "$(cat node_modules/.kovrel-lock)" != "$lock_sum" ]; then
  echo "bootstrap: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_sum" > node_modules/.kovrel-lock
fi

# Outside components served with the UI document.
if [ ! -f ui/vendor/.kovrel-lock ] || [ "$(cat ui/vendor/.kovrel-lock)" != "$lock_sum" ]; then
  node scripts/vendor.mjs
  echo "$lock_sum" > ui/vendor/.kovrel-lock
fi

# The builds, configured through CMakePresets.json (presets `linux` and `windows`). A build folder is
# configured when it has no cache yet, when KOVREL_BUILD_TYPE (default Release) differs from the
# build type it was configured with, or when the presets changed since; otherwise CMake
# reconfigures by itself when a CMake file changes.
build_type=${KOVREL_BUILD_TYPE:-Release}
jobs=${KOVREL_JOBS:-$(nproc)}
export KOVREL_JOBS="$jobs"
presets_sum=$(sha256sum CMakePresets.json | cut -d' ' -f1)

configure() {  # preset build-folder
  local cached
  cached=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$2/CMakeCache.txt" 2>/dev/null || true)
  if [ "$cached" != "$build_type" ] || [ "$(cat "$2/.kovrel-presets" 2>/dev/null)" != "$presets_sum" ]; then
    cmake --preset "$1" -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
    echo "$presets_sum" >"$2/.kovrel-presets"
  fi
}

build() {  # preset build-folder what
  if ! cmake --build --preset "$1" -j"$jobs" >"$2/last-build.log" 2>&1; then
    cat "$2/last-build.log" >&2
    echo "bootstrap: the $3 failed" >&2
    exit 1
  fi
}

configure linux build
build linux build build
test -x build/host/kovrel || { echo "bootstrap: the build did not produce build/host/kovrel" >&2; exit 1; }

# The Windows host, cross-built with mingw-w64 (its tests run under wine from ./test.sh). The
# libraries Debian does not ship for mingw are built once into a cache outside the work tree.
if [ "${KOVREL_SKIP_WINDOWS:-0}" != 1 ]; then
  "$root/scripts/windows/deps.sh"
  configure windows build-windows
  build windows build-windows "Windows build"
fi
