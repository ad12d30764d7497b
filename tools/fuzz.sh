#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each one for
# SECONDS (default 20) from a scratch copy of its corpus, so the committed
# corpus stays as it is. Usage: tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=build/fuzz
cxx=$(command -v clang++-14 || command -v clang++)
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDEMO_FUZZ=ON -DDEMO_TESTS=OFF \
  > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/*_fuzz.cc; do targets+=("$(basename "$src" .cc)"); done
fi
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets"; exit 0; }
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fail=0
for t in "${targets[@]}"; do
  scratch=$(mktemp -d)
  mkdir -p "$scratch/corpus" "$scratch/findings"
  opts=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1)
  [ -f "fuzz/$t.dict" ] && opts+=(-dict="fuzz/$t.dict")
  corpus=()
  [ -d "fuzz/corpus/$t" ] && corpus+=("fuzz/corpus/$t")
  echo "== $t for ${seconds}s"
  status=0
  ASAN_OPTIONS=detect_leaks=1 "$build/fuzz/$t" "${opts[@]}" -artifact_prefix="$scratch/findings/" \
    "$scratch/corpus" "${corpus[@]}" > "$scratch/log" 2>&1 || status=$?
  grep -a -E 'stat::number_of_executed_units|ERROR|SUMMARY' "$scratch/log" || true
  findings=("$scratch"/findings/*)
  if [ "$status" -ne 0 ] || [ ${#findings[@]} -gt 0 ]; then
    echo "$t: exit status $status, findings and log kept in $scratch"
    fail=1
  else
    rm -rf "$scratch"
  fi
done
exit "$fail"
