#!/bin/sh
# no_runtime.sh PROGRAM: PROGRAM carries no part of the Protocol Buffers
# runtime. Its symbol table (the build does not strip it) must show our own
# code, and no symbol of the runtime's namespace.
set -eu
symbols=$(nm -C "$1")
if ! printf '%s\n' "$symbols" | grep -q 'pbconv::objtool::'; then
  echo "$1: no symbols of ours to look through"
  exit 1
fi
found=$(printf '%s\n' "$symbols" | grep -c 'google::protobuf' || true)
if [ "$found" != 0 ]; then
  echo "$1: $found symbols of the runtime, such as:"
  printf '%s\n' "$symbols" | grep 'google::protobuf' | head -5
  exit 1
fi
