#!/usr/bin/env bash
# Whole-program benchmark of the converter: start-up against an empty static
# program, then every conversion direction on each workload size, timed from
# spawn to reaped exit (median of several runs) with the child's peak resident
# memory, and each budget printed as a ratio with PASS or FAIL.
#
# Builds nothing: give it the converter and the empty static program of a
# build with -DDEMO_BENCH=ON; run_child and gen_workload are taken from the
# empty program's folder. Workloads are (re)generated into bench/out/.
set -euo pipefail

usage() {
  cat >&2 <<EOF
usage: $0 [--large] [--runs N] [--startup-runs N] [--sizes "1m 64m"] [--reuse] [--baseline OTHER] DEMO EMPTY_MAIN

  DEMO           the converter, e.g. build-bench/demo/demo
  EMPTY_MAIN     the empty static program, e.g. build-bench/bench/empty_main
  --runs N       timed runs per direction and size (default 5, at least 5 for a figure to report)
  --startup-runs N  runs of each start-up measurement (default 51)
  --sizes LIST   workload sizes to time (default "1m 64m"; also tiny, 1g)
  --large        also the ~1 GB JSON and binary inputs to every form, and a billion-laughs YAML
  --reuse        use the workloads already in bench/out instead of writing them again
  --baseline OTHER  also time OTHER (another build of the converter), its runs interleaved with DEMO's,
                 and print DEMO's time, peak RSS and page faults as ratios to OTHER's
EOF
  exit 2
}

runs=5
startup_runs=51
sizes="1m 64m"
large=0
reuse=0
baseline=
positional=()
while (($#)); do
  case "$1" in
    --large) large=1 ;;
    --reuse) reuse=1 ;;
    --runs) runs=${2:?}; shift ;;
    --startup-runs) startup_runs=${2:?}; shift ;;
    --sizes) sizes=${2:?}; shift ;;
    --baseline) baseline=${2:?}; shift ;;
    -h | --help) usage ;;
    -*) echo "unknown option $1" >&2; usage ;;
    *) positional+=("$1") ;;
  esac
  shift
done
((${#positional[@]} == 2)) || usage

abspath() { (cd "$(dirname "$1")" && echo "$PWD/$(basename "$1")"); }
demo=$(abspath "${positional[0]}")
empty=$(abspath "${positional[1]}")
tools=$(dirname "$empty")
runner=$tools/run_child
gen=$tools/gen_workload
[[ -n $baseline ]] && baseline=$(abspath "$baseline")
for f in "$demo" "$empty" "$runner" "$gen" $baseline; do
  [[ -x $f ]] || { echo "$0: $f is not an executable (build with -DDEMO_BENCH=ON)" >&2; exit 2; }
done

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=$here/out
scratch=$out/scratch
mkdir -p "$scratch"

# Budgets of DESIGN.md, collected as lines and printed together at the end.
budgets=()
fails=0
budget() {  # NAME FIGURE RATIO LIMIT PASS(1/0)
  local verdict=PASS
  (($5)) || { verdict=FAIL; fails=$((fails + 1)); }
  budgets+=("$(printf '  %-44s %-26s ratio %7.2f  %-6s %s' "$1" "$2" "$3" "$4" "$verdict")")
}
unavailable() {  # NAME WHY
  budgets+=("$(printf '  %-44s not available (%s)' "$1" "$2")")
}
calc() { awk "BEGIN { printf \"%.${2:-2}f\", $1 }"; }
is_true() { awk "BEGIN { exit !($1) }"; }
mb() { calc "$1 / 1e6" "${2:-2}"; }
size_of() { stat -c %s "$1"; }

# A direction that gives an error is not available yet; one that dies of a
# signal is a fault and counts as a failed budget.
not_working() {  # LABEL NAME
  if ((m_status > 128)); then
    printf '  %-14s CRASHED (signal %s)\n' "$1" "$((m_status - 128))"
    budgets+=("$(printf '  %-44s CRASHED (signal %s)  FAIL' "$2" "$((m_status - 128))")")
    fails=$((fails + 1))
  else
    printf '  %-14s not available (status %s: %s)\n' "$1" "$m_status" "$m_err"
  fi
}

# median VALUES...: the middle value (the upper one of an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $0 } END { print v[int(NR / 2) + 1] }'; }

# measure IN FMT RUNS: one run writing a real file (its size, and a check that
# the direction works; it also warms the page cache), then RUNS timed runs
# writing to /dev/null. Sets m_status m_err m_sec m_rss_kib m_faults
# m_out_bytes. With --baseline, the baseline's runs alternate with DEMO's and
# set b_status b_sec b_rss_kib b_faults.
measure() {
  local in=$1 fmt=$2 n=$3 line i
  rm -f "$scratch/out.$fmt"
  line=$("$runner" -n 1 -w 0 -o "$scratch/stdout" -e "$scratch/stderr" -- \
    "$demo" -if "$in" -of "$scratch/out.$fmt" -tofmt "$fmt")
  read -r m_status m_sec _ m_rss_kib _ m_faults <<<"$line"
  m_err=$(head -c 200 "$scratch/stderr" | head -n 1)
  if ((m_status != 0)); then
    rm -f "$scratch/out.$fmt"
    return
  fi
  m_out_bytes=$(size_of "$scratch/out.$fmt")
  rm -f "$scratch/out.$fmt"
  if [[ -z $baseline ]]; then
    line=$("$runner" -n "$n" -w 0 -e "$scratch/stderr" -- "$demo" -if "$in" -of /dev/null -tofmt "$fmt")
    read -r m_status m_sec _ m_rss_kib _ m_faults <<<"$line"
    m_err=$(head -c 200 "$scratch/stderr" | head -n 1)
    return
  fi
  local secs=() rss=() faults=() bsecs=() brss=() bfaults=() st sec kib flt
  line=$("$runner" -n 1 -w 0 -- "$baseline" -if "$in" -of /dev/null -tofmt "$fmt")  # warms its pages too
  b_status=${line%% *}
  for ((i = 0; i < n && m_status == 0; i++)); do
    read -r st sec _ kib _ flt <<<"$("$runner" -n 1 -w 0 -e "$scratch/stderr" -- "$demo" -if "$in" -of /dev/null \
      -tofmt "$fmt")"
    m_status=$st secs+=("$sec") rss+=("$kib") faults+=("$flt")
    read -r st sec _ kib _ flt <<<"$("$runner" -n 1 -w 0 -- "$baseline" -if "$in" -of /dev/null -tofmt "$fmt")"
    ((st != 0)) && b_status=$st
    bsecs+=("$sec") brss+=("$kib") bfaults+=("$flt")
  done
  m_err=$(head -c 200 "$scratch/stderr" | head -n 1)
  m_sec=$(median "${secs[@]}") m_rss_kib=$(median "${rss[@]}") m_faults=$(median "${faults[@]}")
  b_sec=$(median "${bsecs[@]}") b_rss_kib=$(median "${brss[@]}") b_faults=$(median "${bfaults[@]}")
}

# The comparison with the baseline, when there is one: time, RSS and faults.
vs_baseline() {
  [[ -z $baseline ]] && return
  if ((b_status != 0)); then
    printf '   baseline failed (status %s)' "$b_status"
    return
  fi
  printf '   %8.4f s %5.2fx  RSS %5.2fx  faults %7s vs %7s' "$b_sec" "$(calc "$m_sec / $b_sec")" \
    "$(calc "$m_rss_kib / $b_rss_kib")" "$m_faults" "$b_faults"
}

directions="json:bin json:json json:yaml bin:json bin:bin bin:yaml yaml:json yaml:bin"
large_directions="json:bin json:json json:yaml bin:json bin:bin bin:yaml"

echo "demo:    $demo"
[[ -n $baseline ]] && echo "baseline: $baseline (runs interleaved with demo's; ratios are demo / baseline)"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -sr)"
echo "runs:    median of $runs (start-up: median of $startup_runs); MB = 10^6 bytes; output written to /dev/null"
echo

if ((!reuse)); then
  echo "Writing workloads into $out:"
  "$gen" --out "$out" $(tr ' ' '\n' <<<"tiny $sizes" | grep -vx 1g | awk 'NF && !seen[$0]++')
  # Only the JSON and binary forms of 1g are read, and its YAML would take many GB to make.
  ((large)) && "$gen" --out "$out" --forms bin,json 1g laughs
  rm -f "$out/a-1g.yaml"
  echo
fi

# Start-up: every working direction on the tiny input against the empty
# static program, each spawned by run_child the same way.
yaml_read_ok=0
declare -A tiny_rss_kib  # per direction: the program's fixed memory, for the net column
declare -A seen_ratio    # per direction: RSS over input on the last size timed
echo "Start-up (tiny input; median of $startup_runs runs, spawn to reaped exit):"
line=$("$runner" -n "$startup_runs" -w 3 -- "$empty")
read -r _ empty_sec _ empty_rss _ <<<"$line"
printf '  %-14s %8.3f ms   peak RSS %6.1f MB\n' "empty static" "$(calc "$empty_sec * 1e3" 3)" "$(calc "$empty_rss / 1024" 1)"
for d in $directions; do
  from=${d%:*} to=${d#*:}
  in=$out/a-tiny.$from
  name="start-up $from -> $to"
  if [[ ! -f $in ]]; then
    printf '  %-14s not available (no %s workload)\n' "$from -> $to" "$from"
    unavailable "$name" "no $from workload"
    continue
  fi
  measure "$in" "$to" "$startup_runs"
  if ((m_status != 0)); then
    not_working "$from -> $to" "$from -> $to, tiny"
    unavailable "$name" "status $m_status"
    continue
  fi
  [[ $d == yaml:json ]] && yaml_read_ok=1
  tiny_rss_kib[$d]=$m_rss_kib
  ratio=$(calc "$m_sec / $empty_sec")
  printf '  %-14s %8.3f ms   peak RSS %6.1f MB   %5.2fx the empty program   %5s faults%s\n' "$from -> $to" \
    "$(calc "$m_sec * 1e3" 3)" "$(calc "$m_rss_kib / 1024" 1)" "$ratio" "$m_faults" "$(vs_baseline)"
  budget "$name" "$(calc "$m_sec * 1e3" 3) ms vs $(calc "$empty_sec * 1e3" 3) ms" "$ratio" "<= 2" \
    "$(is_true "$ratio <= 2" && echo 1 || echo 0)"
done
echo

# The budget lines a direction that does not work leaves open.
direction_unavailable() {  # FROM:TO SIZE WHY
  local from=${1%:*} to=${1#*:}
  unavailable "memory $from -> $to, $2" "$3"
  case $1 in
    json:bin) unavailable "JSON read (json -> bin), $2" "$3" ;;
    bin:json) unavailable "JSON write (bin -> json), $2" "$3" ;;
    bin:yaml) unavailable "YAML write (bin -> yaml), $2" "$3" ;;
  esac
}

# time_size SIZE DIRECTIONS
time_size() {
  local size=$1 dirs=$2 d from to in in_bytes rate_in rate_out rss_mb rss_ratio net_ratio limit need_kib avail_kib
  echo "Workload $size:"
  for ext in json bin yaml; do
    if [[ -f $out/a-$size.$ext ]]; then
      printf '  a-%s.%-5s %10s MB\n' "$size" "$ext" "$(mb "$(size_of "$out/a-$size.$ext")")"
    else
      printf '  a-%s.%-5s not available\n' "$size" "$ext"
    fi
  done
  printf '  %-13s %9s %10s %9s %9s %9s %9s %9s %9s %9s%s\n' direction "in MB" "out MB" "median s" "in MB/s" "out MB/s" \
    "RSS MB" "RSS/in" "net/in" "faults" "${baseline:+   baseline s, time, RSS and faults as ratios}"
  for d in $dirs; do
    from=${d%:*} to=${d#*:}
    in=$out/a-$size.$from
    if [[ ! -f $in ]]; then
      printf '  %-13s not available (no %s workload)\n' "$from -> $to" "$from"
      direction_unavailable "$d" "$size" "no $from workload"
      continue
    fi
    in_bytes=$(size_of "$in")
    # The machine is shared: skip a run that would take more than half of the
    # free memory, by the ratio this direction showed on a smaller size (else
    # by its budget).
    limit=8
    [[ $from == json ]] && limit=6
    need_kib=$(calc "${seen_ratio[$d]:-$limit} * $in_bytes * 1.1 / 1024" 0)
    avail_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
    if ((need_kib > avail_kib / 2)); then
      printf '  %-13s skipped: would need about %s GiB (%sx the input), %s GiB free\n' "$from -> $to" \
        "$(calc "$need_kib / 1048576" 1)" "${seen_ratio[$d]:-$limit}" "$(calc "$avail_kib / 1048576" 1)"
      direction_unavailable "$d" "$size" "skipped: about $(calc "$need_kib / 1048576" 1) GiB needed"
      continue
    fi
    measure "$in" "$to" "$runs"
    if ((m_status != 0)); then
      not_working "$from -> $to" "$from -> $to, $size"
      direction_unavailable "$d" "$size" "status $m_status"
      continue
    fi
    rate_in=$(calc "$in_bytes / $m_sec / 1e6" 1)
    rate_out=$(calc "$m_out_bytes / $m_sec / 1e6" 1)
    rss_mb=$(calc "$m_rss_kib * 1024 / 1e6" 1)
    rss_ratio=$(calc "$m_rss_kib * 1024 / $in_bytes")
    net_ratio=$(calc "($m_rss_kib - ${tiny_rss_kib[$d]:-0}) * 1024 / $in_bytes")
    printf '  %-13s %9s %10s %9s %9s %9s %9s %9s %9s %9s%s\n' "$from -> $to" "$(mb "$in_bytes")" \
      "$(mb "$m_out_bytes")" "$(calc "$m_sec" 3)" "$rate_in" "$rate_out" "$rss_mb" "$rss_ratio" "$net_ratio" "$m_faults" \
      "$(vs_baseline)"
    seen_ratio[$d]=$rss_ratio
    budget "memory $from -> $to, $size" "$rss_mb MB for $(mb "$in_bytes" 1) MB" "$rss_ratio" "<= $limit" \
      "$(is_true "$rss_ratio <= $limit" && echo 1 || echo 0)"
    case $d in
      json:bin) budget "JSON read (json -> bin), $size" "$rate_in MB/s of JSON" "$(calc "$rate_in / 150")" ">= 1" \
        "$(is_true "$rate_in >= 150" && echo 1 || echo 0)" ;;
      bin:json) budget "JSON write (bin -> json), $size" "$rate_out MB/s of JSON" "$(calc "$rate_out / 150")" ">= 1" \
        "$(is_true "$rate_out >= 150" && echo 1 || echo 0)" ;;
      bin:yaml) budget "YAML write (bin -> yaml), $size" "$rate_out MB/s of YAML" "$(calc "$rate_out / 100")" ">= 1" \
        "$(is_true "$rate_out >= 100" && echo 1 || echo 0)" ;;
    esac
  done
  echo
}

for size in $sizes; do
  time_size "$size" "$directions"
done

if ((large)); then
  time_size 1g "$large_directions"

  # A billion-laughs document must fail fast in bounded memory.
  echo "Billion laughs ($out/laughs.yaml):"
  name="billion laughs fails within 1 s"
  if ((!yaml_read_ok)); then
    echo "  not available (the tiny YAML workload does not convert: no YAML reader yet)"
    unavailable "$name" "no YAML reader"
  else
    line=$("$runner" -k -n 5 -w 0 -e "$scratch/stderr" -- "$demo" -if "$out/laughs.yaml" -of /dev/null -tofmt json)
    read -r m_status m_sec _ _ m_rss_kib <<<"$line"
    m_err=$(head -c 200 "$scratch/stderr" | head -n 1)
    printf '  status %s, median of 5 runs %s s, peak RSS %s MB: %s\n' "$m_status" "$(calc "$m_sec" 3)" \
      "$(calc "$m_rss_kib / 1024" 1)" "$m_err"
    ok=0
    [[ $m_status == 1 && $m_err == *"excessive aliasing"* ]] && is_true "$m_sec < 1" && ok=1
    budget "$name" "$(calc "$m_sec" 3) s, status $m_status" "$(calc "$m_sec / 1")" "< 1" "$ok"
    budget "billion laughs in bounded memory (64 MB)" "$(calc "$m_rss_kib / 1024" 1) MB" \
      "$(calc "$m_rss_kib / 1024 / 64")" "<= 1" "$(is_true "$m_rss_kib <= 64 * 1024" && echo 1 || echo 0)"
  fi
  echo
fi

echo "Budgets (whole program):"
printf '%s\n' "${budgets[@]}"
echo
echo "$fails budget(s) failed."
