#!/usr/bin/env bash
# OCR benchmark: the native `tesseract` command against the host's own engine on the same page.
#
#   bench/ocr-native.sh [page image] [runs]   (default: a ruled class list of 25 students rendered
#                                               into the build folder; 3 runs; BUILD_DIR=... to use
#                                               another build folder)
#   bench/ocr-native.sh --native-only <page image> [runs]
#                                             only the native command (for the full import
#                                             benchmark): prints its JSON line
#
# Times, per run and as medians (wall clock):
#   - the native command, single-threaded (OMP_THREAD_LIMIT=1), `tesseract <page> - -l ara+eng --psm 4` (the mode measured on class lists
#     before the engine erased the table's rules) and the same with `--psm 6`;
#   - the host's engine reading the page (Tesseract's C++ API on the page cleaned first and its rules
#     erased, the engine loaded once as in the program; its load time is printed apart), and the
#     host's cleaning alone (contrast, skew, letter height: `kovrel-ocr-bench clean`).
# The last line is JSON: {"page", "native_psm4": s, "native_psm6": s, "engine": s,
# "engine_load": s, "engine_items": n, "cleaning": s}. A measurement, never a test: it exits 0 once
# it has measured.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$root/build}

native_only=0
if [ "${1:-}" = "--native-only" ]; then
  native_only=1
  shift
fi
page=${1:-}
runs=${2:-3}

command -v tesseract >/dev/null || { echo "ocr-native: the tesseract command is missing (Debian: tesseract-ocr)" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Wall-clock seconds of one native reading with page segmentation mode $1.
native_once() {
  local start end
  start=$(date +%s.%N)
  OMP_THREAD_LIMIT=1 tesseract "$page" - -l ara+eng --psm "$1" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

native_median() {
  local psm=$1 times=() t
  for ((i = 1; i <= runs; i++)); do
    t=$(native_once "$psm")
    times+=("$t")
    printf '  native --psm %s run %d: %.3f s\n' "$psm" "$i" "$t" >&2
  done
  printf '%s\n' "${times[@]}" | median
}

if ((native_only)); then
  [ -n "$page" ] || { echo "ocr-native: --native-only needs a page image" >&2; exit 1; }
  psm4=$(native_median 4)
  printf '{"page": "%s", "native_psm4": %.3f}\n' "$page" "$psm4"
  exit 0
fi

cmake --build "$build" -j2 --target kovrel-ocr-bench >/dev/null
bench_tool="$build/bench/ocr-engine/kovrel-ocr-bench"
if [ -z "$page" ]; then
  page="$build/bench/ocr-engine/class-list-25.png"
  "$bench_tool" render "$page" >&2
fi

echo "page: $page, $runs runs" >&2
psm4=$(native_median 4)
psm6=$(native_median 6)
engine_out=$("$bench_tool" read "$page" --runs "$runs")
echo "$engine_out" >&2
engine_json=$(echo "$engine_out" | tail -1)
engine=$(echo "$engine_json" | sed 's/.*"readings": \[\([^]]*\)\].*/\1/' | tr ',' '\n' | median)
engine_load=$(echo "$engine_json" | sed 's/.*"load": \([0-9.e-]*\).*/\1/')
engine_items=$(echo "$engine_json" | sed 's/.*"items": \([0-9]*\).*/\1/')

cleaning=$("$bench_tool" clean "$page" --runs "$runs" | tail -1 |
  sed 's/.*"cleanings": \[\([^]]*\)\].*/\1/' | tr ',' '\n' | median)

printf 'native tesseract --psm 4 (OMP_THREAD_LIMIT=1): %.3f s (median)\n' "$psm4"
printf 'native tesseract --psm 6 (OMP_THREAD_LIMIT=1): %.3f s (median)\n' "$psm6"
printf "host engine:              %.3f s (median; engine load %.3f s, once per run of the program)\n" "$engine" "$engine_load"
printf 'host cleaning alone:      %.3f s (median; part of the host engine'"'"'s time)\n' "$cleaning"
printf 'engine / native --psm 4:  %.2f\n' "$(echo "$engine / $psm4" | bc -l)"
printf '{"page": "%s", "native_psm4": %.3f, "native_psm6": %.3f, "engine": %.3f, "engine_load": %.3f, "engine_items": %d, "cleaning": %.3f}\n' \
  "$page" "$psm4" "$psm6" "$engine" "$engine_load" "$engine_items" "$cleaning"
