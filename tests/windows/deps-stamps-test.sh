#!/usr/bin/env bash
# scripts/windows/deps.sh against a cache of its own holding stamps only: which stamps mean "built"
# (nothing is built and the archive is not asked) and which send it back to Debian's archive. apt-get
# is replaced by a stand-in that notes its call and fails, so a library that would be built stops
# the script there, before any download or build.
# Ends with "deps stamps: N passed, M failed".
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin"
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$KOVREL_TEST_APT_LOG"
exit 1
EOF
chmod +x "$work/bin/apt-get"

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
brotli=$(source_version libbrotli-dev)
gtest=$(source_version googletest)
patches=$(cat "$root"/scripts/windows/patches/tesseract-*.patch </dev/null | sha256sum | cut -c1-12)
png=1.6.39-2+deb12u5 lept=1.82.0-3 tess=5.3.0-2

today="brotli-$brotli-r1 googletest-$gtest-r1 libpng-$png-r1 leptonica-$lept-r1"
today+=" tesseract-$tess-r1-$patches"
older="brotli-$brotli googletest-$gtest ocr-libpng1.6-$png-r1 ocr-leptonlib-$lept-r1"
older+=" ocr-tesseract-$tess-r1-$patches"

passed=0 failed=0
# case name | stamps in the cache | built: the run ends well without asking the archive (yes), or
# it asks the archive for a library (no) | stamps there afterwards
cases=(
  "the stamps of today's form|$today|yes|$today"
  "the older scripts' stamps, answered by today's beside them|$older|yes|$older $today"
  "Tesseract stamped with other patches|${today/%-$patches/-000000000000}|no|"
  "Brotli stamped at another version|${today/brotli-$brotli-r1/brotli-0.1-1-r1}|no|"
  "a recipe revision of Leptonica bumped since|${today/leptonica-$lept-r1/leptonica-$lept-r0}|no|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name planted built expected <<<"$entry"
  cache=$work/cache
  rm -rf "$cache" && mkdir -p "$cache/stamps"
  for stamp in $planted; do touch "$cache/stamps/$stamp"; done
  log=$work/apt.log
  : >"$log"
  PATH="$work/bin:$PATH" KOVREL_WINDOWS_CACHE=$cache KOVREL_TEST_APT_LOG=$log \
    "$root/scripts/windows/deps.sh" brotli googletest tesseract >"$work/out.txt" 2>&1
  status=$?
  problems=()
  if [ "$built" = yes ]; then
    [ "$status" -eq 0 ] || problems+=("ended with $status: $(tr '\n' ' ' <"$work/out.txt")")
    [ ! -s "$log" ] || problems+=("asked the archive: $(head -n 1 "$log")")
    [ -z "$(ls -A "$cache/build" 2>/dev/null)" ] || problems+=("built something")
    for stamp in $expected; do
      [ -f "$cache/stamps/$stamp" ] || problems+=("no stamp $stamp")
    done
  else
    [ "$status" -ne 0 ] || problems+=("ended well with a library it could not have built")
    grep -q '^apt-get .*update' "$log" || problems+=("did not ask the archive")
  fi
  if ((${#problems[@]})); then
    failed=$((failed + 1))
    echo "FAILED: $name: ${problems[*]}"
  else
    passed=$((passed + 1))
    echo "ok: $name"
  fi
done
echo "deps stamps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
