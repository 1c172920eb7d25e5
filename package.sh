#!/usr/bin/env bash
# Installs what is missing, builds, and writes the Debian package build/kovrel_<version>_<arch>.deb
# (the program as /usr/bin/kovrel with its menu entry, icons and AppStream metadata). Install it with
# `apt install ./build/kovrel_*.deb`.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$root/scripts/bootstrap.sh"
cmake --build "$root/build" --target package >"$root/build/last-package.log" 2>&1 || {
  cat "$root/build/last-package.log" >&2
  echo "package: cpack failed" >&2
  exit 1
}
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' "$root/build/last-package.log"
