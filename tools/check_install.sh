#!/usr/bin/env bash
# Installs a release build into a temporary prefix and builds a tiny consumer
# against it, through the CMake package and through pkg-config; then builds
# the Debian package and runs the commands it holds.
#   check_install.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/prefix" > /dev/null
want='{"title":"Groceries","tags":["milk","eggs"],"parent":{"title":"Home"}}'
# The compact-JSON comma depends on each executable's build; compare without blanks.
squeeze() { tr -d ' '; }

cmake -S tests/consumer -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$tmp/prefix" > /dev/null
cmake --build "$tmp/consumer" > /dev/null
got=$("$tmp/consumer/consumer" tests/consumer | squeeze)
[ "$got" = "$want" ] || { echo "consumer (CMake package): got $got"; exit 1; }

# shellcheck disable=SC2046
g++ -o "$tmp/consumer-pc" tests/consumer/main.cc \
  $(PKG_CONFIG_PATH="$tmp/prefix/lib/pkgconfig" pkg-config --cflags --libs pbconv)
got=$("$tmp/consumer-pc" tests/consumer | squeeze)
[ "$got" = "$want" ] || { echo "consumer (pkg-config): got $got"; exit 1; }

# The one public header, nothing of the library's insides.
headers=$(cd "$tmp/prefix/include" && find . -type f | sort)
[ "$headers" = "./pbconv/pbconv.h" ] || { echo "installed headers: $headers"; exit 1; }

# The Python module, imported from the prefix alone.
py_check() {  # SITE_DIR: the consumer's conversion through the module found there
  local schemas=$PWD/tests/consumer
  (cd "$tmp" && PYTHONPATH="$1" /usr/bin/python3 - "$schemas" <<'PY'
import sys
import pbconv
c = pbconv.Schema(protos=["note.proto"], include=[sys.argv[1]]).converter("consumer.Note")
yaml = "title: Groceries\ntags: [milk, eggs]\nparent: {title: Home}\n"
print(c.convert(c.convert(yaml, "yaml", "bin"), "bin", "json").decode())
PY
  ) | squeeze
}
got=$(py_check "$tmp/prefix/lib/python3/dist-packages")
[ "$got" = "$want" ] || { echo "installed Python module: got $got"; exit 1; }

for page in demo pbconv; do
  [ -f "$tmp/prefix/share/man/man1/$page.1" ] || { echo "no man page for $page"; exit 1; }
done

(cd "$build" && cpack -G DEB > /dev/null)
deb=$(ls "$build"/pbconv_*.deb)
dpkg-deb -x "$deb" "$tmp/deb"
printf 'syntax = "proto3";\nmessage P { string s = 1; }\n' > "$tmp/p.proto"
got=$(cd "$tmp" && printf '{"s":"x"}\n' | "$tmp/deb/usr/bin/pbconv" -p p.proto --from json --to yaml)
[ "$got" = "s: x" ] || { echo "packaged pbconv: got $got"; exit 1; }
"$tmp/deb/usr/bin/demo" -if examples/a.json -tofmt yaml > /dev/null
got=$(py_check "$tmp/deb/usr/lib/python3/dist-packages")
[ "$got" = "$want" ] || { echo "packaged Python module: got $got"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'python3 (>= ' || { echo "the package does not depend on python3"; exit 1; }
echo "install, consumer and package: ok"
