#!/usr/bin/env bash
# Memory at the cover: the process tree's PSS of Kovrel against the bare WebKitGTK window, both
# started on fresh data and left to settle (bench/memory.mjs). Prints the breakdown by process and
# the ratio (goal: at most 1.25).
#
#   bench/memory.sh [runs]     (default 3; BUILD_DIR=... to use another build folder)
#
# Runs on a virtual display (xvfb-run) when no display is available. A measurement, never a test.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

if [ -z "${KOVREL_BENCH_DISPLAY_READY:-}" ]; then
  flock /tmp/kovrel-build.lock cmake --build "$build" -j2 --target kovrel kovrel-bare-webview
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    KOVREL_BENCH_DISPLAY_READY=1 exec xvfb-run -a -s '-screen 0 1366x900x24 -nolisten tcp' "$0" "$@"
  fi
fi

uptime
exec node "$root/bench/memory.mjs" \
  --kovrel "$build/host/kovrel" \
  --bare "$build/bench/bare-webview/kovrel-bare-webview" \
  --runs "${1:-3}"
