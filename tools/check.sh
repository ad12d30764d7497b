#!/usr/bin/env bash
# The whole check: the release build with every unit and command-line test,
# the sanitizer build (ASan + UBSan) with the same tests, and the replay of
# every fuzz corpus (part of both test runs); the Python module's tests; the
# installed package with a consumer built against it and the module imported
# from it; ThreadSanitizer over the stream tests and the API's thread test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DDEMO_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"
# The Python module and pbconv.dask, on the release build only (a sanitizer
# build cannot be loaded into the interpreter); Debian's interpreter.
PBCONV_BUILD=build/release /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/python
bash tools/check_install.sh build/release

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Asan -DDEMO_WERROR=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

# The parallel stream path and the API's converter shared by threads under
# ThreadSanitizer: only those tests.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Tsan -DDEMO_WERROR=ON
cmake --build build/tsan -j "$jobs" --target pbconv_stream_test pbconv_api_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/pbconv/cli/pbconv_stream_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/tests/pbconv/pbconv_api_test

# Each fuzz target for a short smoke run (the corpora were replayed above).
bash tools/fuzz.sh 20
