#!/usr/bin/env bash
# demo.sh: sets up ldlbox and runs both solver chains on the built-in examples,
# first through ldlbox's own host (the ldlbox program), then inside GNU Octave,
# then from Python (the package ldlbox of python/, from the build tree).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh build -DLDLBOX_BUILD_TESTS=OFF -DLDLBOX_BUILD_PYTHON=ON
echo
echo "== ldlbox demo (modules loaded by ldlbox's own host) =="
build/tools/ldlbox demo
echo
echo "== the same modules inside GNU Octave =="
octave-cli --no-gui --norc --no-history --eval "addpath(fullfile(pwd, 'toolbox')); install_ldlbox(); ldlbox_demo_definite(); ldlbox_demo_indefinite(); ldlbox_demo_object();"
echo
echo "== the same modules from Python =="
py=/usr/bin/python3
[[ -x $py ]] || py=$(command -v python3)
PYTHONPATH="$root/build/python" "$py" python/examples/demo.py
