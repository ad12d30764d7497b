#!/usr/bin/env bash
# pbconv on a small configuration against a large descriptor set (bench/gen_schema.py: 700 files), this build and
# another in turns, so both share the machine's state; prints the median wall time of each and their ratio.
#   bench/schema.sh PBCONV BASELINE_PBCONV [ROUNDS]
set -eu
new=$(realpath "$1") old=$(realpath "$2") rounds=${3:-15}
here=$(cd "$(dirname "$0")" && pwd)
out=$here/out/schema
[ -f "$out/schema.desc" ] || python3 "$here/gen_schema.py" "$out" > /dev/null
python3 - "$new" "$old" "$rounds" "$out" <<'EOF'
import statistics, subprocess, sys, time
new, old, rounds, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
runs = [
    ("json -> json, full name", ["-t", "bench.type.f699.v3.Config", "config.json"]),
    ("json -> bin, full name", ["-t", "bench.type.f699.v3.Config", "config.json", "--to", "bin"]),
]
for label, args in runs:
    times = {new: [], old: []}
    outputs = {}
    for r in range(rounds + 1):
        for prog in (new, old) if r % 2 else (old, new):
            start = time.perf_counter()
            p = subprocess.run([prog, "-d", "schema.desc"] + args, cwd=out, capture_output=True)
            took = time.perf_counter() - start
            if p.returncode != 0:
                sys.exit("%s failed: %s" % (prog, p.stderr.decode()))
            outputs[prog] = p.stdout
            if r > 0:  # the first round warms the page cache
                times[prog].append(took)
    # Compact JSON's comma is ", " or "," by the build bit of each executable.
    norm = lambda out: out.replace(b", ", b",")
    same = "same output" if norm(outputs[new]) == norm(outputs[old]) else "OUTPUTS DIFFER"
    n, o = statistics.median(times[new]), statistics.median(times[old])
    spread = lambda t: (max(t) - min(t)) / statistics.median(t)
    print("%-26s this %.4f s  baseline %.4f s  ratio %.3fx (%.1fx faster)  spread %.0f%% / %.0f%%  %s"
          % (label, n, o, n / o, o / n, 100 * spread(times[new]), 100 * spread(times[old]), same))
EOF
