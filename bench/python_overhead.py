#!/usr/bin/env python3
"""What the Python layer adds to a solve.

For each matrix the same factor (the same host arrays) is solved through the
Python package (Factor.solve with refine=0: conversion of b, the module
calls, the D^-1 step of the definite chain, conversion of x) and through the
C++ host's own chain drivers (tools/chains.cpp's solve / solveIndefinite,
the code of the ldlbox program and the C++ benchmarks), called from the same
process in alternating rounds, so machine load hits both sides alike.
Printed: best time per solve of each side over the rounds and the overhead
python/host - 1 (each sample about 20 ms of solves, the sides alternating).
Also the time of a solve with the default refinement.  The
last two rows (order 4 and 6) show the fixed cost of a call.

  PYTHONPATH=build/python /usr/bin/python3 bench/python_overhead.py [--small] [--rounds R]
"""
import argparse
import time

import numpy as np
import scipy.sparse as sp

import ldlbox
from ldlbox import _core

MATRICES = {  # name: (generator, size, chain)
    "lap2d-700": ("laplacian2d", 700, "definite"),
    "kkt2d-141": ("kkt2d", 141, "indefinite"),
}
SMALL = {"lap2d-100": ("laplacian2d", 100, "definite"), "kkt2d-30": ("kkt2d", 30, "indefinite")}
# The fixed cost of a call: the smallest systems, where the modules do
# almost nothing.
FIXED = {"lap2d-2": ("laplacian2d", 2, "definite"), "kkt2d-2": ("kkt2d", 2, "indefinite")}


def generated(name, k):
    m, n, indptr, indices, data = _core.matgen(name, k)
    return sp.csc_matrix((data, indices, indptr), shape=(m, n))


def timed(f, reps):
    t = time.perf_counter()
    for _ in range(reps):
        f()
    return (time.perf_counter() - t) / reps


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--small", action="store_true", help="small matrices, a quick check that it runs")
    ap.add_argument("--rounds", type=int, default=101, help="samples per side (default 101)")
    args = ap.parse_args()
    mats = dict(SMALL if args.small else MATRICES, **FIXED)
    print(f"{'matrix':<12} {'n':>8} {'chain':<10} {'host us':>10} {'python us':>10} {'overhead':>9}"
          f" {'refined us':>11} {'steps':>5} {'res(0)':>9} {'res':>9}")
    for name, (gen, k, kind) in mats.items():
        A = generated(gen, k)
        n = A.shape[0]
        F = ldlbox.factor(A, kind=kind)
        b = A @ np.ones(n)
        x = F.solve(b, refine=0)
        # Short samples, many of them, alternating between the sides: the
        # best sample of each side is the least disturbed by other load.
        one = max(1, int(round(0.02 / max(timed(lambda: F.solve(b, refine=0), 1), 1e-6))))
        if kind == "definite":
            first, second = F._record, ldlbox.to_host(np.zeros(1))  # second unused by the definite solve
            d = F.D
        else:
            first, second, d = F._a, F._iw, np.zeros(1)
        host = lambda: _core.host_solve_seconds(kind, ldlbox.module_dir(), first, second, d, b, one)  # noqa: E731
        py = lambda: timed(lambda: F.solve(b, refine=0), one)  # noqa: E731
        th, tp = [], []
        for r in range(args.rounds):
            if r % 2:
                tp.append(py())
                th.append(host())
            else:
                th.append(host())
                tp.append(py())
        bh, bp = min(th), min(tp)
        xr, info = F.solve(b, return_info=True)
        tr = min(timed(lambda: F.solve(b), one) for _ in range(11))
        print(f"{name:<12} {n:>8} {kind:<10} {1e6 * bh:>10.1f} {1e6 * bp:>10.1f} {100 * (bp / bh - 1):>8.2f}%"
              f" {1e6 * tr:>11.1f} {info['steps']:>5} {info['residual0']:>9.2e} {info['residual']:>9.2e}")
        assert np.array_equal(x, F.solve(b, refine=0))


if __name__ == "__main__":
    main()
