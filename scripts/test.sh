#!/usr/bin/env bash
# test.sh: sets up ldlbox and runs every test: the C++ suites (CTest) in a
# release build and in an AddressSanitizer + UndefinedBehaviorSanitizer build,
# one short benchmark run, the GNU Octave suite against the toolbox built
# with Octave's own mex, and the Python package (its pytest suite runs in the
# release and sanitizer builds' CTest; here it is also installed into a fresh
# prefix and imported from there, and compared with the Octave object).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh --bench

# Every build treats warnings as errors and states the options it needs,
# whatever an earlier configure left in its cache (scripts/demo.sh, for one,
# configures build/ with tests off), and every suite must find tests: an empty
# suite is a failure, not a pass.
jobs=$(nproc 2>/dev/null || echo 2)
# Debian's interpreter (it has pybind11, NumPy and SciPy), not a python3
# that comes first on PATH.
scripts_python() { if [[ -x /usr/bin/python3 ]]; then echo /usr/bin/python3; else command -v python3; fi; }
run_ctest() {
  ctest --test-dir "$1" --output-on-failure --no-tests=error -j"$jobs"
}

echo "== release build and C++ suites =="
scripts/build.sh build -DLDLBOX_WERROR=ON -DCMAKE_BUILD_TYPE=Release -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON \
  -DLDLBOX_BUILD_BENCH=ON -DLDLBOX_SANITIZE=OFF -DLDLBOX_BUILD_PYTHON=ON
run_ctest build

echo "== sanitizer build (address, undefined) and C++ suites =="
scripts/build.sh build-asan -DLDLBOX_WERROR=ON -DLDLBOX_SANITIZE=ON -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON \
  -DLDLBOX_BUILD_BENCH=OFF -DLDLBOX_BUILD_PYTHON=ON -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_ctest build-asan

echo "== fuzz driver in the sanitizer build (fixed seed) =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  build-asan/tests/ldlfuzz --cases 20000 --seed 1 --timeout 20

echo "== clang build and C++ suites =="
scripts/build.sh build-clang -DLDLBOX_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Release -DLDLBOX_BUILD_TESTS=ON -DLDLBOX_BUILD_TOOLS=ON -DLDLBOX_BUILD_BENCH=OFF \
  -DLDLBOX_SANITIZE=OFF -DLDLBOX_BUILD_PYTHON=OFF
run_ctest build-clang

echo "== benchmark smoke run =="
if [[ -x build/bench/ldlbench ]]; then
  build/bench/ldlbench --small
else
  echo "benchmarks not built (peer libraries missing?)"
fi
PYTHONPATH="$root/build/python" "$(scripts_python)" bench/python_overhead.py --small --rounds 5

echo "== Python package installed into a fresh prefix =="
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
pydir=$(find "$prefix" -type d -name ldlbox -path '*-packages/*' | head -n1)
(cd "$prefix" && PYTHONPATH=$(dirname "$pydir") "$(scripts_python)" -c "
import numpy as np, scipy.sparse as sp, ldlbox
assert ldlbox.module_dir().startswith('$prefix'), ldlbox.module_dir()
K = sp.csc_matrix(np.array([[2., 0, 1], [0, 2, 1], [1, 1, 0]]))
F = ldlbox.factor(K, kind='indefinite')
assert F.info['inertia'] == (2, 1, 0) and np.allclose(K @ F.solve(np.ones(3)), 1)
print('installed package:', ldlbox.__file__, '- modules from', ldlbox.module_dir())
")

echo "== Python package installed by pip (offline, into a fresh virtual environment) =="
"$(scripts_python)" -m venv --system-site-packages "$prefix/venv"
"$prefix/venv/bin/pip" install --quiet --no-index --no-build-isolation ./python
(cd "$prefix" && venv/bin/python -c "
import numpy as np, scipy.sparse as sp, ldlbox
assert ldlbox.module_dir().startswith('$prefix/venv'), ldlbox.module_dir()
A = sp.csc_matrix(np.array([[1., 1, 1], [1, 1, 1], [1, 1, 2]]))
F = ldlbox.factor(A)
assert F.info['inertia'] == (2, 0, 1) and np.allclose(A @ F.solve(A @ np.ones(3)), A @ np.ones(3))
print('pip-installed package:', ldlbox.__file__)
")
rm -rf python/build python/ldlbox.egg-info

echo "== GNU Octave suite =="
octave-cli --no-gui --norc --no-history --eval "addpath(fullfile(pwd, 'toolbox')); install_ldlbox(); run('tests/octave/run_tests.m');"

echo "== Python and Octave objects report the same (the toolbox just built) =="
PYTHONPATH="$root/build/python" "$(scripts_python)" -m pytest -q -p no:cacheprovider -rs python/tests/test_octave.py

echo "== Octave package: pkg install into a fresh prefix, the suite against it =="
tarball=$(scripts/package.sh build/pkg)
pkgroot="$root/build/pkg/prefix"    # fresh for every run
rm -rf "$pkgroot"
mkdir -p "$pkgroot"
OMP_NUM_THREADS=$jobs octave-cli --no-gui --norc --no-history --eval "
  pkg('prefix', '$pkgroot/share', '$pkgroot/arch'); pkg('local_list', '$pkgroot/octave_packages');
  pkg('install', '$tarball'); pkg('load', 'ldlbox');
  run('tests/octave/run_tests.m');"
echo "== all tests passed =="
