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
if [ "${1:-}" = --windows ]; then
  "$root/scripts/bootstrap.sh" >&2
  cmake --build "$root/build-windows" --target package -j2 >"$root/build-windows/last-package.log" 2>&1 || {
    cat "$root/build-windows/last-package.log" >&2
    echo "package: the Windows installer could not be built" >&2
    exit 1
  }
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$root/build-windows/last-package.log"
  exit 0
fi
"$root/scripts/bootstrap.sh"
cmake --build "$root/build" --target package >"$root/build/last-package.log" 2>&1 || {
  cat "$root/build/last-package.log" >&2
  echo "package: cpack failed" >&2
  exit 1
}
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$root/build/last-package.log"
