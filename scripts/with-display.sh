#!/usr/bin/env bash
# Runs a command on the session's display, or on a virtual one of its own when there is none:
#   scripts/with-display.sh <command> [arguments...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ]; then
  exec "$@"
fi
exec xvfb-run -a -s '-screen 0 1366x900x24 -nolisten tcp' "$@"
