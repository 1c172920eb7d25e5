#!/usr/bin/env bash
# The OCR engine of the Windows build (kovrel-ocr-bench.exe under wine: Tesseract cross-built
# without OpenMP, the trained data in the tessdata folder beside it) against the Linux build's on the
# same rendered pages.
#
#   bench/ocr-windows.sh [page.png ...]      (default: bench/fixtures/class-list-straight.png; RUNS=3)
#
# The engine cleans each page before it reads it (contrast, skew, letter height), as in the
# program: the turned fixture is straightened by the engine itself.
#
# For each page: the engine's load time and the median of RUNS readings, for the Windows build under
# wine and for the Linux build twice (Debian's Tesseract as installed, with its OpenMP threads, and
# with OMP_THREAD_LIMIT=1), the item counts, and whether the items (text, box and score) are the
# same in both builds; a difference is printed as a diff. The last line is JSON. A measurement, never
# a test: it exits 0 once it has measured.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${RUNS:-3}
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=("$root/bench/fixtures/class-list-straight.png")

[ -f "$root/build/CMakeCache.txt" ] && [ -f "$root/build-windows/CMakeCache.txt" ] ||
  { echo "ocr-windows: run ./scripts/bootstrap.sh first (build/ and build-windows/)" >&2; exit 1; }
cmake --build "$root/build" --target kovrel-ocr-bench -j2 >/dev/null
cmake --build "$root/build-windows" --target kovrel-ocr-bench -j2 >/dev/null
linux_bench=$root/build/bench/ocr-engine/kovrel-ocr-bench
windows_bench=$root/build-windows/bench/ocr-engine/kovrel-ocr-bench.exe
wine_prefix=$root/build-windows/wine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# From a bench output: the JSON line's load, the median reading, the items.
load_of() { sed -n 's/^{"load": \([0-9.e-]*\),.*/\1/p' "$1"; }
reading_of() { sed -n 's/.*"readings": \[\([^]]*\)\].*/\1/p' "$1" | tr -d ',' | median; }
items_of() { grep -v -e '^reading ' -e '^{' "$1" | tr -d '\r'; }

json="["
for page in "${pages[@]}"; do
  name=$(basename "$page")
  "$linux_bench" read "$page" --items --runs "$runs" >"$work/linux.txt"
  OMP_THREAD_LIMIT=1 "$linux_bench" read "$page" --items --runs "$runs" >"$work/linux1.txt"
  "$root/scripts/windows/wine-run.sh" "$wine_prefix" "$windows_bench" read "Z:$page" --items \
    --runs "$runs" 2>/dev/null | tr -d '\r' >"$work/windows.txt"
  items_of "$work/linux1.txt" >"$work/linux.items"
  items_of "$work/windows.txt" >"$work/windows.items"
  same=true
  diff -u "$work/linux.items" "$work/windows.items" >"$work/diff.txt" || same=false
  echo "== $name"
  printf '  %-34s load %6.2f s, reading %6.2f s (median of %d), %d items\n' \
    "Linux, Debian's Tesseract (OpenMP)" "$(load_of "$work/linux.txt")" \
    "$(reading_of "$work/linux.txt")" "$runs" "$(items_of "$work/linux.txt" | wc -l)"
  printf '  %-34s load %6.2f s, reading %6.2f s (median of %d), %d items\n' \
    "Linux, OMP_THREAD_LIMIT=1" "$(load_of "$work/linux1.txt")" \
    "$(reading_of "$work/linux1.txt")" "$runs" "$(wc -l <"$work/linux.items")"
  printf '  %-34s load %6.2f s, reading %6.2f s (median of %d), %d items\n' \
    "Windows build under wine" "$(load_of "$work/windows.txt")" \
    "$(reading_of "$work/windows.txt")" "$runs" "$(wc -l <"$work/windows.items")"
  if $same; then
    echo "  items: the same in both builds (text, box, score)"
  else
    echo "  items differ (Linux -, Windows +):"
    sed 's/^/    /' "$work/diff.txt"
  fi
  [ "$json" = "[" ] || json+=", "
  json+="{\"page\": \"$name\", \"linux_load\": $(load_of "$work/linux.txt"),"
  json+=" \"linux_reading\": $(reading_of "$work/linux.txt"),"
  json+=" \"linux_single_thread_reading\": $(reading_of "$work/linux1.txt"),"
  json+=" \"windows_load\": $(load_of "$work/windows.txt"),"
  json+=" \"windows_reading\": $(reading_of "$work/windows.txt"),"
  json+=" \"items\": $(wc -l <"$work/linux.items"), \"windows_items\": $(wc -l <"$work/windows.items"),"
  json+=" \"same_items\": $same}"
done
echo "$json]"
