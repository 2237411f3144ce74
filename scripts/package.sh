#!/usr/bin/env bash
# package.sh [OUTDIR]: builds the GNU Octave package ldlbox-<version>.tar.gz
# (default OUTDIR: build/pkg) from the working tree:
#   DESCRIPTION, INDEX, post_install.m (package/), COPYING (the root's licence),
#   inst/  the toolbox's functions, help files and demos (install_ldlbox, which
#          builds into the source tree, stays out),
#   src/   the C++ sources and package/Makefile, which pkg install runs to build
#          the modules with mkoctfile --mex.
# Install it with:  octave --eval "pkg install OUTDIR/ldlbox-<version>.tar.gz"
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/pkg}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^Version: *//p' "$root/package/DESCRIPTION")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkgdir="$stage/ldlbox"
mkdir -p "$pkgdir/inst" "$pkgdir/src"
cp "$root/package/DESCRIPTION" "$root/package/INDEX" "$root/package/post_install.m" "$root/COPYING" "$pkgdir/"
for f in "$root"/toolbox/*.m; do
  [[ $(basename "$f") == install_ldlbox.m ]] || cp "$f" "$pkgdir/inst/"
done
cp "$root/package/Makefile" "$pkgdir/src/"
for d in common entry ordering symbolic supernodal sweeps indefinite; do
  mkdir -p "$pkgdir/src/$d"
  find "$root/$d" -maxdepth 1 \( -name '*.cpp' -o -name '*.h' \) -exec cp {} "$pkgdir/src/$d/" \;
done
tarball="$out/ldlbox-$version.tar.gz"
tar -C "$stage" -czf "$tarball" ldlbox
echo "$tarball"
