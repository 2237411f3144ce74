#!/usr/bin/env bash
# setup.sh: installs what ldlbox needs on Debian (as root, through apt-get) or,
# for other users, lists what is missing and how to install it.
#
#   scripts/setup.sh            compiler, CMake, GoogleTest, BLAS, GNU Octave,
#                               Python 3 with pybind11, NumPy, SciPy, pytest
#   scripts/setup.sh --bench    also the peer solvers the benchmarks compare with
set -euo pipefail

pkgs=(cmake g++ clang make pkg-config libgtest-dev libopenblas-serial-dev octave liboctave-dev)
# The Python package (python/): Debian's interpreter and its packages.
pkgs+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-scipy python3-pytest
       python3-pip python3-setuptools python3-venv)
if [[ "${1:-}" == "--bench" ]]; then
  pkgs+=(libsuitesparse-dev libmumps-seq-dev)
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "setup: all packages present"
  exit 0
fi

if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup: done"
else
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: install them with:  sudo apt-get install ${missing[*]}" >&2
  echo "setup: (on other systems: a C++17 compiler, CMake >= 3.18, GoogleTest, a BLAS, GNU Octave with mkoctfile, Python 3 with pybind11, NumPy, SciPy and pytest)" >&2
  exit 1
fi
