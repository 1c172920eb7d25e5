#!/usr/bin/env bash
# Installs what is missing, builds, and starts Kovrel. Without a display the program runs on a virtual
# one and a screenshot of its first screen is written to the path printed below.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The program on this machine needs the Linux build only; the Windows one is for the tests and the installer.
KOVREL_SKIP_WINDOWS=1 "$root/scripts/bootstrap.sh"
exe="$root/build/host/kovrel"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$exe" "$@"
fi

shot=${KOVREL_SCREENSHOT:-/tmp/kovrel-first-screen.png}
display_no=$(for n in $(seq 90 140); do [ -e /tmp/.X11-unix/X$n ] || { echo $n; break; }; done)
Xvfb ":$display_no" -screen 0 1366x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY=":$display_no"
# Xvfb has no GPU: without this the web view paints nothing.
export WEBKIT_DISABLE_COMPOSITING_MODE=1
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$exe" "$@" &
app_pid=$!
sleep "${KOVREL_SCREENSHOT_DELAY:-6}"
if kill -0 "$app_pid" 2>/dev/null; then
  import -window root "$shot"
  echo "Kovrel is running on the virtual display $DISPLAY; a screenshot of its first screen is in $shot"
  echo "Press Ctrl+C to stop it."
fi
wait "$app_pid"
