#!/usr/bin/env bash
# Whole-program benchmark of pbconv: against demo on the A workloads (schema
# compiled at run time included), the compile time of demo.proto alone,
# against protoc --encode/--decode and Python glue on the 1m workload, the
# text format against protoc on the 64m workload (in turns), and a
# stream of 1,000,000 small records (JSON Lines <-> delimited binary) at 1, 2,
# 4 and 8 jobs with the speed-up over 1 job and peak memory. Medians of
# --runs runs, timed from spawn to reaped exit by run_child.
#
#   bench/pbconv.sh [--runs N] [--records N] [--baseline OTHER_BUILD_DIR] BUILD_DIR
# BUILD_DIR is a release build with -DDEMO_BENCH=ON (demo, pbconv, run_child,
# gen_workload). Workloads go to bench/out/. With --baseline, the pbconv of
# OTHER_BUILD_DIR (another such build) also runs on the 64m workload, the tiny
# input and the streams, in turns with this one, and each figure gets its
# ratio to the other's.
set -euo pipefail

runs=5
records=1000000
baseline=
while (($#)); do
  case "$1" in
    --runs) runs=${2:?}; shift ;;
    --records) records=${2:?}; shift ;;
    --baseline) baseline=$(cd "${2:?}" && pwd)/pbconv/pbconv; shift ;;
    -*) echo "usage: $0 [--runs N] [--records N] [--baseline OTHER_BUILD_DIR] BUILD_DIR" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
build=$(cd "${1:?usage: $0 [--runs N] BUILD_DIR}" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
out=$here/out
mkdir -p "$out/pbconv"
demo=$build/demo/demo
pbconv=$build/pbconv/pbconv
runner=$build/bench/run_child
gen=$build/bench/gen_workload
schema=(-I "$root" -p "$root/demo/demo.proto" -t foo.bar.A)

# run ARGS...: the median seconds, the median peak KiB and the fastest
# run's seconds of the command ("SEC KIB MIN"). On a loaded machine the
# fastest run is the steadier figure.
run() {
  local line st sec min kib
  line=$("$runner" -n "$runs" -w 1 -o /dev/null -e "$out/pbconv/stderr" -- "$@")
  read -r st sec min kib _ <<<"$line"
  if ((st != 0)); then echo "failed ($st): $* : $(head -n 1 "$out/pbconv/stderr")" >&2; exit 1; fi
  echo "$sec $kib $min"
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair A B: the commands held in arrays A and B in turns, one run each per
# round after a warm-up of each, so that a change in the machine's load meets
# both alike. Prints "A_SEC A_KIB A_MIN B_SEC B_KIB B_MIN" (medians and
# fastest).
pair() {
  local -n a=$1 b=$2
  "$runner" -n 1 -w 0 -o /dev/null -e "$out/pbconv/stderr" -- "${a[@]}" > /dev/null
  "$runner" -n 1 -w 0 -o /dev/null -e "$out/pbconv/stderr" -- "${b[@]}" > /dev/null
  local i st sec min kib as=() ak=() bs=() bk=()
  for ((i = 0; i < runs; i++)); do
    read -r st sec min kib _ <<<"$("$runner" -n 1 -w 0 -o /dev/null -e "$out/pbconv/stderr" -- "${a[@]}")"
    if ((st != 0)); then echo "failed ($st): ${a[*]} : $(head -n 1 "$out/pbconv/stderr")" >&2; exit 1; fi
    as+=("$sec") ak+=("$kib")
    read -r st sec min kib _ <<<"$("$runner" -n 1 -w 0 -o /dev/null -e "$out/pbconv/stderr" -- "${b[@]}")"
    if ((st != 0)); then echo "failed ($st): ${b[*]} : $(head -n 1 "$out/pbconv/stderr")" >&2; exit 1; fi
    bs+=("$sec") bk+=("$kib")
  done
  echo "$(printf '%s\n' "${as[@]}" | median) $(printf '%s\n' "${ak[@]}" | median)" \
    "$(printf '%s\n' "${as[@]}" | sort -n | head -n 1)" \
    "$(printf '%s\n' "${bs[@]}" | median) $(printf '%s\n' "${bk[@]}" | median)" \
    "$(printf '%s\n' "${bs[@]}" | sort -n | head -n 1)"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); runs: $runs"
[[ -f $out/a-64m.json && -f $out/a-64m.bin && -f $out/a-64m.yaml && -f $out/a-tiny.json ]] ||
  "$gen" --out "$out" tiny 1m 64m > /dev/null

echo
echo "== pbconv against demo (64m workload; pbconv compiles demo.proto at run time; runs in turns)"
printf '%-12s %8s %8s %8s %8s %9s %9s %10s %10s\n' direction demo_s pbconv_s ratio \
  demo_min pbconv_min min_ratio demo_MiB pbconv_MiB
for d in json:bin bin:json json:json json:yaml yaml:json bin:bin; do
  from=${d%%:*} to=${d##*:}
  demo_cmd=("$demo" -if "$out/a-64m.$from" -of /dev/null -tofmt "$to")
  pbconv_cmd=("$pbconv" "${schema[@]}" "$out/a-64m.$from" --to "$to" -o /dev/null)
  read -r ds dk dm ps pk pm <<<"$(pair demo_cmd pbconv_cmd)"
  printf '%-12s %8.3f %8.3f %8.3f %8.3f %9.3f %9.3f %10.1f %10.1f\n' "$from->$to" "$ds" "$ps" "$(calc "$ps / $ds" 3)" \
    "$dm" "$pm" "$(calc "$pm / $dm" 3)" "$(calc "$dk / 1024" 1)" "$(calc "$pk / 1024" 1)"
done
demo_cmd=("$demo" -if "$out/a-tiny.json" -of /dev/null -tofmt bin)
pbconv_cmd=("$pbconv" "${schema[@]}" "$out/a-tiny.json" --to bin -o /dev/null)
read -r ds _ _ ps _ <<<"$(pair demo_cmd pbconv_cmd)"
echo "tiny input: demo $(calc "$ds * 1000" 2) ms, pbconv $(calc "$ps * 1000" 2) ms;" \
  "compiling demo.proto at run time costs about $(calc "($ps - $ds) * 1000" 2) ms"

if [[ -n $baseline ]]; then
  echo
  echo "== pbconv against the baseline's pbconv ($baseline; runs in turns; ratio: this build / baseline)"
  printf '%-12s %8s %8s %8s %8s %9s %9s %10s %10s\n' direction base_s this_s ratio \
    base_min this_min min_ratio base_MiB this_MiB
  for d in json:bin bin:json json:json json:yaml yaml:json bin:bin tiny; do
    if [[ $d == tiny ]]; then
      base_cmd=("$baseline" "${schema[@]}" "$out/a-tiny.json" --to bin -o /dev/null)
      this_cmd=("$pbconv" "${schema[@]}" "$out/a-tiny.json" --to bin -o /dev/null)
    else
      from=${d%%:*} to=${d##*:}
      base_cmd=("$baseline" "${schema[@]}" "$out/a-64m.$from" --to "$to" -o /dev/null)
      this_cmd=("$pbconv" "${schema[@]}" "$out/a-64m.$from" --to "$to" -o /dev/null)
      d="$from->$to"
    fi
    read -r bs bk bm ts tk tm <<<"$(pair base_cmd this_cmd)"
    printf '%-12s %8.4f %8.4f %8.3f %8.4f %9.4f %9.3f %10.1f %10.1f\n' "$d" "$bs" "$ts" "$(calc "$ts / $bs" 3)" \
      "$bm" "$tm" "$(calc "$tm / $bm" 3)" "$(calc "$bk / 1024" 1)" "$(calc "$tk / 1024" 1)"
  done
fi

echo
echo "== Other tools on the 1m workload ($(stat -c %s "$out/a-1m.json") bytes of JSON)"
gen_py=$out/pbconv/py
mkdir -p "$gen_py"
protoc -I "$root/demo" --python_out="$gen_py" "$root/demo/demo.proto"
protoc -I "$root/demo" --decode=foo.bar.A "$root/demo/demo.proto" < "$out/a-1m.bin" > "$out/pbconv/a-1m.txtpb"
printf '%-44s %10s %10s\n' tool seconds MB/s
row() {  # LABEL INPUT-BYTES SECONDS
  printf '%-44s %10.3f %10.1f\n' "$1" "$3" "$(calc "$2 / $3 / 1e6" 1)"
}
jb=$(stat -c %s "$out/a-1m.json") bb=$(stat -c %s "$out/a-1m.bin") tb=$(stat -c %s "$out/pbconv/a-1m.txtpb")
read -r s _ <<<"$(run "$pbconv" "${schema[@]}" "$out/a-1m.json" --to bin -o /dev/null)"; row "pbconv json->bin" "$jb" "$s"
read -r s _ <<<"$(run "$pbconv" "${schema[@]}" "$out/a-1m.bin" --to json -o /dev/null)"; row "pbconv bin->json" "$bb" "$s"
read -r s _ <<<"$(run "$pbconv" "${schema[@]}" "$out/a-1m.yaml" --to bin -o /dev/null)"; row "pbconv yaml->bin" "$(stat -c %s "$out/a-1m.yaml")" "$s"
read -r s _ <<<"$(run /usr/bin/python3 "$here/py_glue.py" "$gen_py" json2bin "$out/a-1m.json" /dev/null)"; row "python3-protobuf json_format json->bin" "$jb" "$s"
read -r s _ <<<"$(run /usr/bin/python3 "$here/py_glue.py" "$gen_py" bin2json "$out/a-1m.bin" /dev/null)"; row "python3-protobuf json_format bin->json" "$bb" "$s"
# protoc reads and writes only the text format, through standard streams.
read -r s _ <<<"$(run bash -c "protoc -I '$root/demo' --encode=foo.bar.A '$root/demo/demo.proto' < '$out/pbconv/a-1m.txtpb'")"; row "protoc --encode (text format->bin)" "$tb" "$s"
read -r s _ <<<"$(run bash -c "protoc -I '$root/demo' --decode=foo.bar.A '$root/demo/demo.proto' < '$out/a-1m.bin'")"; row "protoc --decode (bin->text format)" "$bb" "$s"
read -r s _ <<<"$(run "$pbconv" "${schema[@]}" "$out/pbconv/a-1m.txtpb" --to bin -o /dev/null)"; row "pbconv txtpb->bin" "$tb" "$s"
read -r s _ <<<"$(run "$pbconv" "${schema[@]}" "$out/a-1m.bin" --to txtpb -o /dev/null)"; row "pbconv bin->txtpb" "$bb" "$s"

echo
echo "== The text format: pbconv against protoc (64m workload; runs in turns; ratio: pbconv / protoc)"
[[ -f $out/pbconv/a-64m.txtpb ]] ||
  protoc -I "$root/demo" --decode=foo.bar.A "$root/demo/demo.proto" < "$out/a-64m.bin" > "$out/pbconv/a-64m.txtpb"
printf '%-12s %9s %9s %8s %9s %9s %11s %11s\n' direction protoc_s pbconv_s ratio protoc_min pbconv_min protoc_MiB \
  pbconv_MiB
for d in txtpb:bin bin:txtpb; do
  if [[ $d == txtpb:bin ]]; then
    protoc_cmd=(bash -c "protoc -I '$root/demo' --encode=foo.bar.A '$root/demo/demo.proto' < '$out/pbconv/a-64m.txtpb'")
    pbconv_cmd=("$pbconv" "${schema[@]}" "$out/pbconv/a-64m.txtpb" --to bin -o /dev/null)
  else
    protoc_cmd=(bash -c "protoc -I '$root/demo' --decode=foo.bar.A '$root/demo/demo.proto' < '$out/a-64m.bin'")
    pbconv_cmd=("$pbconv" "${schema[@]}" "$out/a-64m.bin" --to txtpb -o /dev/null)
  fi
  read -r cs ck cm ps pk pm <<<"$(pair protoc_cmd pbconv_cmd)"
  printf '%-12s %9.3f %9.3f %8.3f %9.3f %9.3f %11.1f %11.1f\n' "${d/:/->}" "$cs" "$ps" "$(calc "$ps / $cs" 3)" \
    "$cm" "$pm" "$(calc "$ck / 1024" 1)" "$(calc "$pk / 1024" 1)"
done

echo
echo "== Stream of $records small records"
jl=$out/pbconv/records.jsonl bl=$out/pbconv/records.bin
if [[ ! -f $jl || $(wc -l < "$jl") != "$records" ]]; then
  /usr/bin/python3 - "$records" > "$jl" <<'PY'
import json, random, sys
rng = random.Random(1)
for i in range(int(sys.argv[1])):
    print(json.dumps({"def": {"member1": "m%07d" % i, "accessPoint": [{"addr": "10.%d.%d.%d" % (rng.randrange(256), rng.randrange(256), rng.randrange(256)), "port": rng.randrange(1, 65536)}], "member3": [{"name": "n%d" % rng.randrange(1000), "valid": rng.random() < 0.5}]}, "abc": "record-%d" % i}, separators=(",", ":")))
PY
  "$pbconv" "${schema[@]}" --stream "$jl" -o "$bl"
fi
echo "JSON Lines: $(stat -c %s "$jl") bytes ($(calc "$(stat -c %s "$jl") / $records" 0) a record); binary: $(stat -c %s "$bl") bytes"
if [[ -n $baseline ]]; then
  # Each job count in turns with the baseline's pbconv: the per-record cost
  # as a ratio, this build over the baseline.
  printf '%-12s %5s %9s %9s %8s %10s %10s\n' direction jobs base_s this_s ratio base_us/rec this_us/rec
  for d in jsonl:bin bin:jsonl; do
    src=$jl; [[ $d == bin:* ]] && src=$bl
    to=json; [[ $d == *:bin ]] && to=bin
    for j in 1 2 4 8; do
      base_cmd=("$baseline" "${schema[@]}" --stream "$src" --to "$to" -o /dev/null -j "$j")
      this_cmd=("$pbconv" "${schema[@]}" --stream "$src" --to "$to" -o /dev/null -j "$j")
      read -r bs _ _ ts _ _ <<<"$(pair base_cmd this_cmd)"
      printf '%-12s %5d %9.3f %9.3f %8.3f %10.3f %10.3f\n' "${d/:/->}" "$j" "$bs" "$ts" "$(calc "$ts / $bs" 3)" \
        "$(calc "$bs * 1e6 / $records" 3)" "$(calc "$ts * 1e6 / $records" 3)"
    done
  done
  exit 0
fi
printf '%-12s %5s %9s %10s %9s %9s %11s %9s\n' direction jobs seconds records/s speed-up min_s min_speed-up peak_MiB
for d in jsonl:bin bin:jsonl; do
  src=$jl; [[ $d == bin:* ]] && src=$bl
  to=json; [[ $d == *:bin ]] && to=bin
  base= base_min=
  for j in 1 2 4 8; do
    read -r s k m <<<"$(run "$pbconv" "${schema[@]}" --stream "$src" --to "$to" -o /dev/null -j "$j")"
    [[ -n $base ]] || { base=$s; base_min=$m; }
    printf '%-12s %5d %9.3f %10.0f %9.2f %9.3f %11.2f %9.1f\n' "${d/:/->}" "$j" "$s" "$(calc "$records / $s" 0)" \
      "$(calc "$base / $s" 2)" "$m" "$(calc "$base_min / $m" 2)" "$(calc "$k / 1024" 1)"
  done
done
