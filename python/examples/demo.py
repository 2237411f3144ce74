#!/usr/bin/env python3
"""Both ldlbox chains from Python: a factor object per pattern, a solve with
refinement, the factor's report, and a refactorization with new values.

Run from the build tree:  PYTHONPATH=build/python /usr/bin/python3 python/examples/demo.py
or with the installed package:  /usr/bin/python3 python/examples/demo.py
"""
import time

import numpy as np
import scipy.sparse as sp

import ldlbox


def laplacian2d(k):
    e = np.ones(k)
    T = sp.diags([-e[:-1], 2 * e, -e[:-1]], [-1, 0, 1])
    I = sp.identity(k)
    return (sp.kron(I, T) + sp.kron(T, I)).tocsc()


def residual(A, x, b):
    return np.abs(A @ x - b).max() / (abs(A).sum(axis=0).max() * np.abs(x).max() + np.abs(b).max())


def show(F, x, info, seconds):
    i = F.info
    print(f"  factor {seconds:.3f} s   inertia (+, -, 0) = {i['inertia']}   storage {i['storage_bytes'] / 1e6:.2f} MB")
    print(f"  smallest kept pivot / reference = {i['min_relative_pivot']:.2e}, "
          f"pivots within {i['near_floor_factor']:g}x of the floor: {i['near_floor']}")
    print(f"  scaled residual {info['residual0']:.2e} -> {info['residual']:.2e} "
          f"after {info['steps']} refinement step(s)")


def definite():
    k = 60
    A = laplacian2d(k)
    n = A.shape[0]
    b = A @ (np.arange(1, n + 1) / n) + 1
    print(f"definite chain: 2-D Laplacian {k}x{k}, n = {n}, nnz = {A.nnz}")
    t = time.perf_counter()
    F = ldlbox.factor(A)
    t = time.perf_counter() - t
    x, info = F.solve(b, return_info=True)
    show(F, x, info, t)
    print(f"  nnz(L) = {F.info['nnz_L']}, {F.info['supernodes']} supernodes, "
          f"skipped {F.info['skipped']}, raised {F.info['raised']}")

    # A rank-deficient normal matrix M = B B' (B has a repeated row):
    # Cholesky refuses it; ldlbox skips the dependent pivot.
    rng = np.random.default_rng(0)
    B = sp.random(30, 80, density=0.1, random_state=rng, format="csr") + sp.eye(30, 80, format="csr")
    B = sp.vstack([B, B[[7]]]).tocsr()
    M = (B @ B.T).tocsc()
    try:
        np.linalg.cholesky(M.toarray())
        print("  numpy cholesky accepted the normal matrix (unexpected)")
    except np.linalg.LinAlgError as e:
        print(f"  rank-deficient normal matrix (n = {M.shape[0]}): numpy.linalg.cholesky says \"{e}\"")
    G = ldlbox.factor(M)
    c = M @ rng.standard_normal(M.shape[0])
    y, info = G.solve(c, return_info=True)
    print(f"  ldlbox: skipped pivots at variables {G.info['skipped_pivots'].tolist()}, "
          f"inertia {G.info['inertia']}, scaled residual {info['residual']:.2e}")


def indefinite():
    # KKT matrix [H B'; B 0] with H a 2-D Laplacian and B of full row rank.
    k = 30
    H = laplacian2d(k)
    nh = H.shape[0]
    m = nh // 2
    rows = np.arange(m)
    Bm = sp.csr_matrix((np.r_[2.0 * np.ones(m), -np.ones(m)], (np.r_[rows, rows], np.r_[2 * rows, 2 * rows + 1])),
                       shape=(m, nh))
    K = sp.bmat([[H, Bm.T], [Bm, None]], format="csc")
    n = K.shape[0]
    print(f"indefinite chain: KKT system, H {nh}x{nh}, {m} constraints, n = {n}, nnz = {K.nnz}")
    b = K @ np.ones(n)
    t = time.perf_counter()
    F = ldlbox.factor(K, kind="indefinite")
    t = time.perf_counter() - t
    x, info = F.solve(b, return_info=True)
    show(F, x, info, t)
    i = F.info
    print(f"  pivots: {i['pivots_1x1']} 1x1, {i['pivots_2x2']} full 2x2, {i['pivots_tile']} tile, "
          f"{i['pivots_oxo']} oxo; delayed {i['delayed']}, largest front {i['largest_front']}")

    # An interior-point loop: new values of H every iteration, same pattern.
    rng = np.random.default_rng(1)
    for it in range(3):
        Kn = K.copy()
        diag = Kn.indices == np.repeat(np.arange(n), np.diff(Kn.indptr))
        Kn.data[diag] += rng.uniform(0, 10, diag.sum())
        t = time.perf_counter()
        F.refactor(Kn)
        t = time.perf_counter() - t
        x = F.solve(b)
        print(f"  refactor {it + 1}: {t:.3f} s, scaled residual {residual(Kn, x, b):.2e}, "
              f"factor arrays enlarged: {F.info['enlarged']}")


if __name__ == "__main__":
    definite()
    print()
    indefinite()
