#!/usr/bin/env bash
# test.sh: sets up ldlbox and runs every test: the C++ suites (CTest) in a
# release build and in an AddressSanitizer + UndefinedBehaviorSanitizer build,
# one short benchmark run, and the GNU Octave suite against the toolbox built
# with Octave's own mex.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh --bench

# Every build treats warnings as errors and states the options it needs,
# whatever an earlier configure left in its cache (scripts/demo.sh, for one,
# configures build/ with tests off), and every suite must find tests: an empty
# suite is a failure, not a pass.
jobs=$(nproc 2>/dev/null || echo 2)
run_ctest() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$jobs"
}

echo "== release build and C++ suites =="
scripts/build.sh build -DLDLBOX_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON \
  -DLDLBOX_BUILD_BENCH=ON -DLDLBOX_SANITIZE=OFF
run_ctest build

echo "== sanitizer build (address, undefined) and C++ suites =="
scripts/build.sh build-asan -DLDLBOX_WERROR=ON -DLDLBOX_SANITIZE=ON -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON \
  -DLDLBOX_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

echo "== clang build and C++ suites =="
scripts/build.sh build-clang -DLDLBOX_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON -DLDLBOX_BUILD_BENCH=OFF \
  -DLDLBOX_SANITIZE=OFF
run_ctest build-clang

echo "== benchmark smoke run =="
if [[ -x build/bench/ldlbench ]]; then
  build/bench/ldlbench --small
else
  echo "benchmarks not built (peer libraries missing?)"
fi

echo "== GNU Octave suite =="
octave-cli --no-gui --norc --no-history --eval "addpath(fullfile(pwd, 'toolbox')); install_ldlbox(); run('tests/octave/run_tests.m');"
echo "== all tests passed =="
