#!/usr/bin/env bash
# Start-up benchmark: cold start of Kovrel to the cover's library line against a bare WebKitGTK window
# that loads a one-line page, both measured in the same run. Prints the medians, their ratio (goal:
# at most 1.3) and the executable's size against the compressed assets it carries.
#
#   bench/startup.sh [runs]     (default 5; BUILD_DIR=... to use another build folder)
#
# Runs on a virtual display (xvfb-run) when no display is available. This is a measurement, never a
# test: it always exits 0 once it has measured, whatever the ratio.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [ -z "${KOVREL_BENCH_DISPLAY_READY:-}" ]; then
  flock /tmp/kovrel-build.lock cmake --build "$build" -j2 --target kovrel kovrel-bare-webview
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    KOVREL_BENCH_DISPLAY_READY=1 exec xvfb-run -a -s '-screen 0 1366x900x24 -nolisten tcp' "$0" "$@"
  fi
fi

exec node "$root/bench/startup.mjs" \
  --kovrel "$build/host/kovrel" \
  --bare "$build/bench/bare-webview/kovrel-bare-webview" \
  --assets "$build/host/assets/asset_summary.json" \
  --runs "${1:-5}"
