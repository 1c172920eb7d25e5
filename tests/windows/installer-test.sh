#!/usr/bin/env bash
# The Windows installer under wine, in a fresh prefix:
#   tests/windows/installer-test.sh <Kovrel-...-win64.exe> <work folder>
# 1. installed silently (/S): the files in %LOCALAPPDATA%\Programs\Kovrel, the Start-menu shortcut;
# 2. the installed kovrel.exe started on a virtual display: wine has no WebView2 runtime, so the
#    program shows its Arabic notice (answered by the dialog responder) and ends with status 101
#    within 30 s, the notice in the dialog log;
#    then, with a window of the program's class open, a silent upgrade and a silent uninstall end
#    with status 3 and change nothing; once it is closed the upgrade goes through;
# 3. uninstalled silently: the program, its folder and its shortcut go, files planted in the data
#    folders stay.
# Ends with "installer: N passed, M failed".
set -uo pipefail
installer=$(readlink -f "$1")
work=$(mkdir -p "$2" && readlink -f "$2")
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp' "$0" "$@"
fi

passed=0
failed=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
wait_for() {  # wait_for <seconds> <command...>: true once the command is true
  local until=$((SECONDS + $1))
  shift
  while ! "$@"; do
    [ "$SECONDS" -ge "$until" ] && return 1
    sleep 0.5
  done
}

prefix="$work/wine-installer"
rm -rf "$prefix" "$prefix.lock"
wine_run() { "$root/scripts/windows/wine-run.sh" "$prefix" "$@"; }
wine_run --init
export WINEPREFIX="$prefix"
user="$prefix/drive_c/users/$(id -un)"
program_dir="$user/AppData/Local/Programs/Kovrel"
shortcut="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kovrel/Kovrel.lnk"
data_dir="$user/AppData/Roaming/dz.kovrel.Kovrel"
webview_dir="$user/AppData/Local/dz.kovrel.Kovrel/webview"

# 1. The silent install.
wine_run "$installer" /S </dev/null >"$work/install.log" 2>&1
check "the silent install ends with status 0" [ $? -eq 0 ]
for file in kovrel.exe WebView2Loader.dll tessdata/ara.traineddata tessdata/eng.traineddata \
  Uninstall.exe; do
  check "$file is installed in %LOCALAPPDATA%\\Programs\\Kovrel" test -f "$program_dir/$file"
done
# kovrel.exe needs no DLL of ours but WebView2Loader.dll: every other DLL it imports is Windows' own
# (one the fresh prefix's system32 holds).
imports=$(x86_64-w64-mingw32-objdump -p "$program_dir/kovrel.exe" 2>/dev/null |
  sed -n 's/^[[:space:]]*DLL Name: //p' | tr -d '\r')
foreign=()
for dll in $imports; do
  [ "${dll,,}" = webview2loader.dll ] && continue
  [ -n "$(find "$prefix/drive_c/windows/system32" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
    foreign+=("$dll")
done
check "kovrel.exe imports Windows' DLLs ($(echo $imports)) and WebView2Loader.dll only (others: ${foreign[*]:-none})" \
  test -n "$imports" -a ${#foreign[@]} -eq 0
check "the Start-menu shortcut is written" test -s "$shortcut"
check "the shortcut names kovrel.exe" grep -aq "kovrel.exe" "$shortcut"

# The teacher's data, which nothing of the program's removal may touch.
mkdir -p "$data_dir" "$webview_dir"
printf 'notebooks' >"$data_dir/Kovrel-auto-backup.kovrel"
printf 'store' >"$webview_dir/planted"

# 2. The installed program without a WebView2 runtime.
printf 'ok\n' >"$work/dialog-script.txt"
rm -f "$work/dialog-log.jsonl"
started=$SECONDS
KOVREL_DIALOG_SCRIPT="Z:${work//\//\\}\\dialog-script.txt" \
KOVREL_DIALOG_LOG="Z:${work//\//\\}\\dialog-log.jsonl" \
  timeout 60 "$root/scripts/windows/wine-run.sh" "$prefix" "$program_dir/kovrel.exe" \
  </dev/null >"$work/kovrel.log" 2>&1
status=$?
elapsed=$((SECONDS - started))
check "kovrel.exe without a runtime ends with status 101 (got $status)" [ "$status" -eq 101 ]
check "... within 30 s (took $elapsed s)" [ "$elapsed" -le 30 ]
check "its notice is in the dialog log" \
  grep -q '"type":"message".*"kind":"error".*WebView2 Runtime' "$work/dialog-log.jsonl"
check "the notice says where to get the runtime" \
  grep -q 'developer.microsoft.com/microsoft-edge/webview2' "$work/dialog-log.jsonl"

# 2b. An upgrade and an uninstall while Kovrel runs: a window of the program's main window class
# (tests/windows/kovrel-window.c) stands for it. Silent runs cannot ask the teacher to close it, so
# they end with status 3 and change nothing; once it is closed, the upgrade goes through.
x86_64-w64-mingw32-gcc -municode -mwindows -O2 -o "$work/kovrel-window.exe" \
  "$root/tests/windows/kovrel-window.c"
wine_run "$work/kovrel-window.exe" 25 </dev/null >/dev/null 2>&1 &
window=$!
sleep 5
before=$(stat -c %Y "$program_dir/kovrel.exe")
wine_run "$installer" /S </dev/null >"$work/install-running.log" 2>&1
check "an upgrade while Kovrel runs ends with status 3 (got $?)" [ $? -eq 3 ]
# Run in place (_?=): the uninstaller's status is then its own, not its launcher's.
wine_run "$program_dir/Uninstall.exe" /S "_?=C:\\users\\$(id -un)\\AppData\\Local\\Programs\\Kovrel" \
  </dev/null >"$work/uninstall-running.log" 2>&1
check "an uninstall while Kovrel runs ends with status 3 (got $?)" [ $? -eq 3 ]
check "... and both leave the program as it was" \
  [ -f "$program_dir/kovrel.exe" -a "$(stat -c %Y "$program_dir/kovrel.exe")" = "$before" ]
wait "$window"
wine_run "$installer" /S </dev/null >"$work/install-again.log" 2>&1
check "once Kovrel is closed the upgrade ends with status 0 (got $?)" [ $? -eq 0 ]
check "... and the program is there" test -f "$program_dir/kovrel.exe"

# A report an earlier version's self-check left beside the program goes with the folder.
printf 'report' >"$program_dir/kovrel-self-check.txt"

# 3. The silent uninstall; it returns before its copy in the temp folder has finished.
wine_run "$program_dir/Uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1
gone() { [ ! -e "$program_dir/kovrel.exe" ] && [ ! -e "$program_dir/Uninstall.exe" ]; }
check "the uninstaller removes the program" wait_for 60 gone
check "... and its folder" wait_for 10 test ! -d "$program_dir"
check "... and the shortcut" test ! -e "$shortcut"
check "the automatic backup in the data folder stays" \
  test "$(cat "$data_dir/Kovrel-auto-backup.kovrel" 2>/dev/null)" = notebooks
check "the web view's store stays" test "$(cat "$webview_dir/planted" 2>/dev/null)" = store

echo "installer: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
