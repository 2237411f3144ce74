#!/bin/sh
# Work counts of the analysis phases, ldlbox beside its peer: instructions,
# data references, first-level and last-level cache misses of each call, as
# valgrind's callgrind simulates them, over bench_scaling's 4 sizes per
# family, with the fitted exponent of the instruction count.  Times move
# with the machine's load and cache sharing; these counts do not, so they
# tell work that grows faster than n from a memory hierarchy that makes the
# same work cost more at larger sizes.
#
# usage: bench/workcounts.sh [--build DIR] [--ll BYTES] [bench_scaling options]
#   (--build and --ll first)
#   --build DIR  the build holding bench/bench_scaling (default: build)
#   --ll BYTES   size of the simulated last-level cache (default 1048576, one
#                core's second-level cache on the machines we measure on)
#   e.g. bench/workcounts.sh --family kkt --phase ldlanalyse
# Needs valgrind, and bench_scaling built where valgrind/callgrind.h was
# found.  Each call runs once, about 50 times slower than natively.
set -eu
build=build
ll=1048576
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=$2; shift 2 ;;
        --ll) ll=$2; shift 2 ;;
        *) break ;;
    esac
done
command -v valgrind > /dev/null || { echo "workcounts.sh: valgrind is not installed" >&2; exit 2; }
prog="$build/bench/bench_scaling"
[ -x "$prog" ] || { echo "workcounts.sh: $prog is not built" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One thread as bench_scaling sets it, without its restart of itself.
LDLBOX_BENCH_ONE_THREAD=1 OMP_NUM_THREADS=1 OMP_THREAD_LIMIT=1 OPENBLAS_NUM_THREADS=1 GOTO_NUM_THREADS=1 \
    valgrind --tool=callgrind --collect-atstart=no --cache-sim=yes --LL="$ll,16,64" \
    --callgrind-out-file="$dir/cg.out" "$prog" --count "$@" > "$dir/log" 2>&1 ||
    { cat "$dir/log" >&2; exit 1; }
# Every dump holds one call: "desc: Trigger: Client Request: <phase> <side>
# <family> <n>" and the summary of the events line.
for f in $(ls "$dir" | grep '^cg\.out\.[0-9]*$' | sort -t. -k3 -n); do
    f="$dir/$f"
    awk '/^desc: Trigger: Client Request:/ { sub(/^desc: Trigger: Client Request: /, ""); name = $0 }
         /^events:/ { for (i = 2; i <= NF; ++i) col[$i] = i - 1 }
         /^summary:/ { print name, $(col["Ir"] + 1), $(col["Dr"] + 1) + $(col["Dw"] + 1),
                             $(col["D1mr"] + 1) + $(col["D1mw"] + 1), $(col["DLmr"] + 1) + $(col["DLmw"] + 1) }' "$f"
done | awk -v ll="$ll" '
    $1 ~ /^\(/ { next }
    { key = $1 " " $3; side = $2; n = $4
      if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
      if (!((key, n) in have)) { have[key, n] = 1; sizes[key] = sizes[key] " " n }
      v[key, n, side, 1] = $5; v[key, n, side, 2] = $6; v[key, n, side, 3] = $7; v[key, n, side, 4] = $8 }
    function slope(key, side,    m, i, x, y, sx, sy, sxx, sxy, s, list) {
        m = split(sizes[key], list, " "); sx = sy = sxx = sxy = 0
        for (i = 1; i <= m; ++i) {
            if (v[key, list[i], side, 1] == "") return "-"
            x = log(list[i]); y = log(v[key, list[i], side, 1])
            sx += x; sy += y; sxx += x * x; sxy += x * y }
        if (m < 2) return "-"
        return sprintf("%.2f", (m * sxy - sx * sy) / (m * sxx - sx * sx)) }
    function cell(key, n, side, k) { return v[key, n, side, k] == "" ? "-" : sprintf("%.3g", v[key, n, side, k]) }
    END {
        printf "callgrind counts per call, last-level cache simulated at %d bytes: ldlbox | peer\n\n", ll
        print "| phase | family | n | instructions | data references | L1 misses | last-level misses |"
        print "|---|---|---|---|---|---|---|"
        for (k = 1; k <= keys; ++k) {
            key = order[k]; split(key, pf, " "); m = split(sizes[key], list, " ")
            for (i = 1; i <= m; ++i) {
                n = list[i]; line = "| " pf[1] " | " pf[2] " | " n
                for (c = 1; c <= 4; ++c) line = line " | " cell(key, n, "ldlbox", c) " \\| " cell(key, n, "peer", c)
                print line " |" }
            print "| " pf[1] " | " pf[2] " | exponent of the instructions | " slope(key, "ldlbox") " \\| " slope(key, "peer") " | | | |"
        } }'
