#!/usr/bin/env bash
# Package figures: the Debian package's size, what it installs, the installed executable next to the
# compressed assets it carries, and the installed program's cold start next to the same start from
# the build tree (and the bare web view of bench/startup.sh), all measured in one run.
#
#   bench/package.sh [runs]     (default 5; BUILD_DIR=... to use another build folder)
#
# Runs on a virtual display (xvfb-run) when no display is available. A measurement, never a test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [ -z "${KOVREL_BENCH_DISPLAY_READY:-}" ]; then
  cmake --build "$build" -j2 --target kovrel kovrel-bare-webview >/dev/null
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    KOVREL_BENCH_DISPLAY_READY=1 exec xvfb-run -a -s '-screen 0 1366x900x24 -nolisten tcp' "$0" "$@"
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kovrel-bench-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
deb=$(cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" 2>"$work/cpack.log" |
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
dpkg -x "$deb" "$work/root"

mib() { awk -v b="$1" 'BEGIN { printf "%.2f MiB", b / 1048576 }'; }
installed_exe=$(stat -c %s "$work/root/usr/bin/kovrel")
build_exe=$(stat -c %s "$build/host/kovrel")
compressed=$(node -p "require('$build/host/assets/asset_summary.json').compressed")
echo "package   $(basename "$deb"): $(mib "$(stat -c %s "$deb")") (xz); Installed-Size" \
  "$(dpkg-deb --field "$deb" Installed-Size) KiB; $(find "$work/root" -type f | wc -l) files," \
  "$(mib "$(find "$work/root" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')") in all"
echo "installed /usr/bin/kovrel $(mib "$installed_exe") (stripped; build tree's $(mib "$build_exe"));" \
  "compressed assets $(mib "$compressed")" \
  "($(awk -v a="$compressed" -v e="$installed_exe" 'BEGIN { printf "%.1f", 100 * a / e }')% of it)"

node "$root/bench/startup.mjs" \
  --kovrel "$build/host/kovrel" \
  --bare "$build/bench/bare-webview/kovrel-bare-webview" \
  --installed "$work/root/usr/bin/kovrel" \
  --assets "$build/host/assets/asset_summary.json" \
  --runs "${1:-5}"
