#!/usr/bin/env bash
# Runs a Windows program under wine in the prefix given first, for the Windows test programs:
#   wine-run.sh <wine prefix> <program.exe> [arguments...]
#   wine-run.sh <wine prefix> --init      only makes the prefix and starts its server
# A missing prefix is made first (once, ~10 s; concurrent callers wait for the first). One wine
# server serves the prefix for the whole test run: started here, persistent, its output detached
# (attached to a test runner's pipe it would keep the pipe open and hang the runner).
set -euo pipefail
prefix=$(realpath -m "$1")
shift
wine_dir=${KOVREL_WINE_DIR:-/usr/lib/wine}
export WINEPREFIX="$prefix"
export WINEDEBUG=${WINEDEBUG:--all}
# No prompts to install wine's Mono or Gecko, no menu entries written into the build machine.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
export WINESERVER="$wine_dir/wineserver"

if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  exec 8>"$prefix.lock"
  flock 8
  if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$prefix"
    "$wine_dir/wineserver" -p30 </dev/null >/dev/null 2>&1 || true
    "$wine_dir/wine64" wineboot.exe --init </dev/null >/dev/null 2>&1 || true
  fi
  flock -u 8
  exec 8>&-
fi
# Starts the server, kept 30 s past its last program, unless one runs for this prefix already (then
# this exits at once).
"$wine_dir/wineserver" -p30 </dev/null >/dev/null 2>&1 || true
if [ "${1:-}" = --init ]; then
  exit 0
fi
exec "$wine_dir/wine64" "$@"
