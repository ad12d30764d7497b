#!/usr/bin/env bash
# What the atomic output and the stream reader cost: pbconv writing the 64m
# workload to a file (json -> bin, bin -> json), with the flushes to the disk
# (the default), with --no-sync, and a baseline build (which wrote without
# them), in turns; and one large binary record through a pipe (the peak
# memory of the reader's buffer against the record). Medians of --runs
# rounds, timed from spawn to reaped exit by run_child.
#
#   bench/output.sh [--runs N] [--record-mb N] BUILD_DIR [BASELINE_BUILD_DIR]
# BUILD_DIR holds pbconv/pbconv, bench/run_child and bench/gen_workload
# (those two may come from the baseline build instead).
set -euo pipefail

runs=7
record_mb=300
while (($#)); do
  case "$1" in
    --runs) runs=${2:?}; shift ;;
    --record-mb) record_mb=${2:?}; shift ;;
    -*) echo "usage: $0 [--runs N] [--record-mb N] BUILD_DIR [BASELINE_BUILD_DIR]" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
build=$(cd "${1:?usage: $0 BUILD_DIR [BASELINE_BUILD_DIR]}" && pwd)
base=${2:+$(cd "$2" && pwd)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
out=$here/out
mkdir -p "$out/output"
tools=$build
[[ -x $tools/bench/run_child ]] || tools=${base:?run_child is in neither build}
runner=$tools/bench/run_child
[[ -f $out/a-64m.json && -f $out/a-64m.bin ]] || "$tools/bench/gen_workload" --out "$out" --forms bin,json 64m
schema=(-I "$root" -p "$root/demo/demo.proto" -t foo.bar.A)
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }

# once VARIANT ARGS...: one run's "SEC KIB" of pbconv of VARIANT (new, nosync, base).
once() {
  local v=$1 exe=$build/pbconv/pbconv extra=()
  shift
  [[ $v == base ]] && exe=$base/pbconv/pbconv
  [[ $v == nosync ]] && extra=(--no-sync)
  local st sec min kib
  read -r st sec min kib _ <<<"$("$runner" -n 1 -w 0 -o /dev/null -e "$out/output/stderr" -- "$exe" "${schema[@]}" "$@" "${extra[@]}")"
  if ((st != 0)); then echo "failed ($st): $exe $* : $(head -n 1 "$out/output/stderr")" >&2; exit 1; fi
  echo "$sec $kib"
}

variants=(new nosync)
[[ -n $base ]] && variants+=(base)
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "direction | variant | median s | fastest s | against base"
for dir in "json bin" "bin json"; do
  read -r from to <<<"$dir"
  declare -A secs=()
  for v in "${variants[@]}"; do once "$v" "$out/a-64m.$from" -o "$out/output/out.$to" > /dev/null; done  # warm-up
  for ((i = 0; i < runs; i++)); do
    for v in "${variants[@]}"; do
      read -r sec _ <<<"$(once "$v" "$out/a-64m.$from" -o "$out/output/out.$to")"
      secs[$v]+="$sec "
    done
  done
  for v in "${variants[@]}"; do
    m=$(tr ' ' '\n' <<<"${secs[$v]}" | grep . | median)
    f=$(tr ' ' '\n' <<<"${secs[$v]}" | grep . | sort -n | head -n 1)
    ratio=-
    if [[ -n $base ]]; then
      mb=$(tr ' ' '\n' <<<"${secs[base]}" | grep . | median)
      ratio=$(calc "$m / $mb" 2)x
    fi
    echo "$from -> $to | $v | $m | $f | $ratio"
  done
  unset secs
done

# The stream reader on many small records: JSON Lines to binary and back at 1
# and 4 jobs, new and base in turns.
if [[ -n $base ]]; then
  jl=$out/output/records.jsonl bl=$out/output/records.bin
  if [[ ! -f $jl ]]; then
    python3 - 1000000 > "$jl" <<'PY'
import json, random, sys
rng = random.Random(1)
for i in range(int(sys.argv[1])):
    print(json.dumps({"def": {"member1": "m%07d" % i, "accessPoint": [{"addr": "10.%d.%d.%d" % (rng.randrange(256), rng.randrange(256), rng.randrange(256)), "port": rng.randrange(1, 65536)}], "member3": [{"name": "n%d" % rng.randrange(1000), "valid": rng.random() < 0.5}]}, "abc": "record-%d" % i}, separators=(",", ":")))
PY
    "$build/pbconv/pbconv" "${schema[@]}" --stream "$jl" -o "$bl"
  fi
  for d in "$jl bin" "$bl json"; do
    read -r src to <<<"$d"
    for j in 1 4; do
      news=() bases=()
      for ((i = 0; i < runs; i++)); do
        read -r sec _ <<<"$(once new --stream "$src" --to "$to" -o /dev/null -j "$j")"; news+=("$sec")
        read -r sec _ <<<"$(once base --stream "$src" --to "$to" -o /dev/null -j "$j")"; bases+=("$sec")
      done
      mn=$(printf '%s\n' "${news[@]}" | median) mb=$(printf '%s\n' "${bases[@]}" | median)
      echo "stream $(basename "$src") -> $to, $j jobs | new $mn s, base $mb s | $(calc "$mn / $mb" 2)x"
    done
  done
fi

# One record of --record-mb MB on a pipe whose first byte is a fault (field
# number 0): the run stops as soon as decoding starts, so its peak memory is
# the reader's buffer (and the process's own few MB), against the record.
record=$out/output/record.bin
python3 - "$record" "$record_mb" <<'PY'
import sys
n = int(sys.argv[2]) * 1000000
length, prefix = n, bytearray()
while length >= 0x80:
    prefix.append(length & 0x7F | 0x80)
    length >>= 7
prefix.append(length)
with open(sys.argv[1], "wb") as f:
    f.write(bytes(prefix) + b"\x00" * n)
PY
for v in "${variants[@]}"; do
  exe=$build/pbconv/pbconv
  [[ $v == base ]] && exe=$base/pbconv/pbconv
  [[ $v == nosync ]] && continue
  kibs=()
  for ((i = 0; i < 3; i++)); do
    read -r st sec min kib _ <<<"$("$runner" -n 1 -w 0 -o /dev/null -e "$out/output/stderr" -- bash -c \
      "cat '$record' | '$exe' -I '$root' -p '$root/demo/demo.proto' -t foo.bar.A --stream --from bin --to bin -j 1 -o /dev/null")"
    kibs+=("$kib")
  done
  kib=$(printf '%s\n' "${kibs[@]}" | median)
  echo "record of $record_mb MB on a pipe, bin -> bin (fails at its first byte) | $v | peak $(calc "$kib / 1024" 0) MiB ($(calc "$kib * 1024 / ($record_mb * 1000000)" 2)x the record)"
done
