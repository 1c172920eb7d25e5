#!/usr/bin/env bash
# Installs what is missing, builds, and writes the Debian package build/kovrel_<version>_<arch>.deb
# (the program as /usr/bin/kovrel with its menu entry, icons and AppStream metadata). Install it with
# `apt install ./build/kovrel_*.deb`.
#
#   ./package.sh --windows   writes the Windows installer build-windows/Kovrel-<version>-win64.exe
#                            instead (kovrel.exe cross-built with mingw-w64, CPack's NSIS).
# The package's path is the last line printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
jobs=${KOVREL_JOBS:-$(nproc)}
if [ "${1:-}" = --windows ]; then
  preset=windows-package build=build-windows what="the Windows installer could not be built"
  scripts/bootstrap.sh >&2
else
  preset=linux-package build=build what="cpack failed"
  scripts/bootstrap.sh
fi
# The package presets of CMakePresets.json: the build, then CPack (DEB or NSIS).
cmake --build --preset "$preset" -j"$jobs" >"$build/last-package.log" 2>&1 || {
  cat "$build/last-package.log" >&2
  echo "package: $what" >&2
  exit 1
}
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$build/last-package.log"
