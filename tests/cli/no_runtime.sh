#!/bin/sh
# no_runtime.sh PROGRAM: PROGRAM carries no part of the Protocol Buffers
# runtime. Its symbol table (the build does not strip it) must show our own
# code, no symbol of the runtime's namespace, and no iostream initializer (the
# runtime's headers bring one into every translation unit that includes them).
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
if printf '%s\n' "$symbols" | grep -q 'std::ios_base::Init::Init'; then
  echo "$1: runs an iostream initializer at start-up"
  exit 1
fi
