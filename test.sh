#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the host's unit tests, the UI units under
# Node, and the end-to-end tests that drive the built program in a real window on a virtual display.
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
"$root/scripts/bootstrap.sh" || exit 1

# The tests are CTest's, chosen by label (CMakePresets.json's test presets `linux` and `windows`):
#   unit   the host's and the UI's unit tests (the fast loop: ctest --test-dir build -L unit)
#   ui     the UI units under Node and the import-cycle check (also `unit`)
#   ocr    the tests that read pages with the real engine
#   e2e    the end-to-end tests in the real program's window
#   windows, wine-retry   the Windows build's tests under wine; see below
status=0
echo "== host unit tests"
ctest --preset linux -L 'unit|ocr' -LE ui -j2 --output-on-failure || status=1

# A virtual display of its own for the Windows part when there is none: some Windows tests show
# real windows (a running program's window for the single-instance and installer tests).
start_virtual_display() {
  local fifo
  fifo=$(mktemp -u) && mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 1366x900x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  virtual_display_pid=$!
  local number
  read -r -t 20 number <"$fifo"
  rm -f "$fifo"
  [ -n "$number" ] || return 1
  export DISPLAY=":$number"
}

if [ "${KOVREL_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== Windows host tests (wine)"
  started=$SECONDS
  virtual_display_pid=
  if [ -z "${DISPLAY:-}" ]; then
    start_virtual_display || { echo "no virtual display for the Windows tests"; status=1; }
  fi
  wine_prefix="$root/build-windows/wine"
  scripts/windows/wine-run.sh "$wine_prefix" --init || status=1
  # One wine server for the whole run, and one idle Windows program (a command prompt waiting on a
  # pipe) that keeps wine's own services running, all with their output detached: a service
  # started by a test would hold ctest's pipe open and hang the run.
  WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
  keeper_fifo="$root/build-windows/wine-keeper.fifo"
  rm -f "$keeper_fifo" && mkfifo "$keeper_fifo"
  scripts/windows/wine-run.sh "$wine_prefix" cmd.exe <"$keeper_fifo" >/dev/null 2>&1 &
  keeper_pid=$!
  exec 7>"$keeper_fifo"
  scripts/windows/wine-run.sh "$wine_prefix" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
  # A wine process now and then does not exit after its test has passed (seen once under heavy
  # load, with the OCR engine's threads): the tests labelled `wine-retry` (the OCR engine's, and
  # those that start other processes or show windows) are run once more when they fail; a real
  # failure fails twice. The others have one run.
  ctest --preset windows -LE wine-retry -j2 || status=1
  ctest --preset windows -L wine-retry -j2 --repeat until-pass:2 || status=1
  exec 7>&-
  WINEPREFIX="$wine_prefix" /usr/lib/wine/wineserver -k </dev/null >/dev/null 2>&1 || true
  wait "$keeper_pid"
  rm -f "$keeper_fifo"
  echo "Windows host tests: $((SECONDS - started)) s"

  echo "== Windows installer (wine)"
  started=$SECONDS
  if installer=$("$root/package.sh" --windows | tail -n 1) && [ -f "$installer" ]; then
    tests/windows/installer-test.sh "$installer" "$root/build-windows/installer-test" || status=1
  else
    echo "the Windows installer could not be built"
    status=1
  fi
  echo "Windows installer tests: $((SECONDS - started)) s"
  if [ -n "$virtual_display_pid" ]; then
    kill "$virtual_display_pid" 2>/dev/null
    wait "$virtual_display_pid" 2>/dev/null
    unset DISPLAY
  fi
fi

echo "== UI unit tests"
ctest --preset linux -L ui --verbose || status=1

echo "== end-to-end tests"
ctest --preset linux -L e2e --verbose || status=1
exit $status
