#!/usr/bin/env bash
# Installs what the build needs on Debian (as root), when it is missing.
set -euo pipefail
pkgs=(cmake g++ make pkg-config libprotobuf-dev libprotoc-dev protobuf-compiler libyaml-dev googletest libgtest-dev
      libbenchmark-dev clang clang-14 libclang-rt-14-dev perl
      pybind11-dev python3-pybind11 python3-dev python3-pytest python3-protobuf python3-dask python3-distributed python3-yaml)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
