#!/usr/bin/env bash
# test.sh: sets up ldlbox and runs every test: the C++ suites (CTest) in a
# release build and in an AddressSanitizer + UndefinedBehaviorSanitizer build,
# one short benchmark run, and the GNU Octave suite against the toolbox built
# with Octave's own mex.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh --bench

echo "== release build and C++ suites =="
scripts/build.sh build -DLDLBOX_BUILD_BENCH=ON
ctest --test-dir build --output-on-failure -j"$(nproc 2>/dev/null || echo 2)"

echo "== sanitizer build (address, undefined) and C++ suites =="
scripts/build.sh build-asan -DLDLBOX_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$(nproc 2>/dev/null || echo 2)"

echo "== clang build and C++ suites =="
CC=clang CXX=clang++ scripts/build.sh build-clang
ctest --test-dir build-clang --output-on-failure -j"$(nproc 2>/dev/null || echo 2)"

echo "== benchmark smoke run =="
if [[ -x build/bench/ldlbench ]]; then
  build/bench/ldlbench --small
else
  echo "benchmarks not built (peer libraries missing?)"
fi

echo "== GNU Octave suite =="
octave-cli --no-gui --norc --eval "addpath(fullfile(pwd, 'toolbox')); install_ldlbox(); run('tests/octave/run_tests.m');"
echo "== all tests passed =="
