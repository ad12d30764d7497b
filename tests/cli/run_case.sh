#!/usr/bin/env bash
# Runs one command-line case against the built executable:
#   run_case.sh TOOL BUILD_BIT_OF CASE_DIR
# The case is copied into a fresh folder and the tool runs there with LC_ALL=C;
# stdout, stderr, the status and every out/<file> are compared byte for byte
# after the placeholders {{PROG}}, {{PREFIX}} and {{COMMA}} are filled in.
# A case's `stdin` file, if any, is its standard input (else /dev/null).
# An argument {{SCHEMAS}}, and $SCHEMAS in setup.sh, name the folder of schemas
# that several cases share (pbconv_schemas/ beside this script).
set -u
tool=$1 bit_of=$2 case_dir=$3
SCHEMAS=$(cd "$(dirname "$0")" && pwd)/pbconv_schemas
export SCHEMAS
name=$(basename "$case_dir")
bit=$("$bit_of" "$tool") || { echo "cannot derive the build bit of $tool"; exit 1; }
if [ "$bit" = 1 ]; then prefix=$'proto:\xc2\xa0' comma=', '; else prefix='proto: ' comma=','; fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect=$work/expect
run=$work/run
mkdir -p "$expect" "$run"
# Inputs: everything but the expectations.
(cd "$case_dir" && find . -mindepth 1 -maxdepth 1 ! -name args ! -name stdout ! -name stderr ! -name status \
   ! -name out ! -name setup.sh ! -name binary_only ! -name stdin -exec cp -a {} "$run/" \;)

fill() {  # fill SRC DST: the expected text with the placeholders filled in
  PROG="$tool" PREFIX="$prefix" COMMA="$comma" perl -0777 -pe \
    's/\{\{PROG\}\}/$ENV{PROG}/g; s/\{\{PREFIX\}\}/$ENV{PREFIX}/g; s/\{\{COMMA\}\}/$ENV{COMMA}/g' "$1" > "$2"
}

args=()
if [ -f "$case_dir/args" ]; then
  while IFS= read -r line || [ -n "$line" ]; do
    [ "$line" = '{{SCHEMAS}}' ] && line=$SCHEMAS
    args+=("$line")
  done < "$case_dir/args"
fi
if [ -f "$case_dir/setup.sh" ]; then (cd "$run" && bash "$case_dir/setup.sh") || { echo "$name: setup failed"; exit 1; }; fi

stdin=/dev/null
[ -f "$case_dir/stdin" ] && stdin=$case_dir/stdin
(cd "$run" && LC_ALL=C "$tool" "${args[@]}" < "$stdin" > "$work/stdout" 2> "$work/stderr")
status=$?

fail=0
check() {  # check LABEL EXPECTED-FILE-OR-EMPTY ACTUAL
  local want=$expect/$1
  if [ -n "$2" ] && [ -f "$2" ]; then fill "$2" "$want"; else : > "$want"; fi
  if ! cmp -s "$want" "$3"; then
    echo "$name: $1 differs"
    diff -u --label "expected $1" --label "actual $1" "$want" "$3" | head -n 40
    fail=1
  fi
}
check stdout "$case_dir/stdout" "$work/stdout"
check stderr "$case_dir/stderr" "$work/stderr"
want_status=$(cat "$case_dir/status" 2>/dev/null || echo 0)
if [ "$status" != "$want_status" ]; then echo "$name: status $status, expected $want_status"; fail=1; fi
if [ -d "$case_dir/out" ]; then
  while IFS= read -r -d '' f; do
    rel=${f#"$case_dir/out/"}
    if [ ! -f "$run/$rel" ]; then echo "$name: $rel was not created"; fail=1; continue; fi
    mkdir -p "$(dirname "$expect/out/$rel")"
    check "out/$rel" "$f" "$run/$rel"
  done < <(find "$case_dir/out" -type f -print0)
fi
[ "$fail" = 0 ] && echo "$name: ok"
exit "$fail"
