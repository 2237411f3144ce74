# The factorization object on both chains: solutions against SciPy's
# spsolve, inertia against NumPy's dense eigvalsh, a rank-deficient normal
# matrix, refactorization loops, refinement, and the object's own refusals.
import numpy as np
import pytest
import scipy.linalg
import scipy.sparse as sp
import scipy.sparse.linalg as spla

import ldlbox

from conftest import generated, scaled_residual, shared_matrix


def inertia(A, tol=1e-13):
    w = np.linalg.eigvalsh(A.toarray())
    scale = np.abs(w).max()
    return (int((w > tol * scale).sum()), int((w < -tol * scale).sum()), int((np.abs(w) <= tol * scale).sum()))


# (matrix, chain, options, compare with the dense inertia, bound on the
# forward difference from spsolve relative to max|x|: loose where the
# condition number is large, none for stocfor2_kkt, whose D spans 1e-10..1e10).
SHARED_CASES = [
    ("bcsstk20", "definite", {}, True, 1e-2),
    ("bcsstk19", "definite", {}, True, 1e-4),
    ("1138_bus", "definite", {}, True, 1e-8),
    ("lund_b", "definite", {}, True, 1e-8),
    ("bfw398b", "indefinite", {}, True, 1e-8),
    ("can___24", "indefinite", {}, True, 1e-8),
    ("lund_b", "indefinite", {}, True, 1e-8),
    ("tuma2", "indefinite", {}, False, 1e-6),
    ("stocfor2_kkt", "indefinite", {}, False, None),
    ("stocfor2_kkt", "indefinite", {"threshold": 1e-5, "search": 0, "block": 5}, False, None),
]


@pytest.mark.parametrize("name, kind, opts, dense, fwd", SHARED_CASES, ids=[f"{c[0]}-{c[1]}" + ("-module-defaults" if c[2] else "") for c in SHARED_CASES])
def test_shared_matrices_against_spsolve_and_eigvalsh(name, kind, opts, dense, fwd):
    A = shared_matrix(name)
    n = A.shape[0]
    rng = np.random.default_rng(7)
    b = A @ rng.standard_normal(n)
    F = ldlbox.factor(A, kind=kind, **opts)
    x, info = F.solve(b, return_info=True)
    ref = spla.spsolve(A, b)
    assert info["residual"] <= max(info["residual0"], 1e-14)
    assert scaled_residual(A, x, b) < 1e-12
    assert scaled_residual(A, x, b) <= 10 * scaled_residual(A, ref, b) + 1e-15
    if fwd is not None:
        assert np.abs(x - ref).max() <= fwd * np.abs(ref).max()
    pos, neg, zero = F.info["inertia"]
    assert pos + neg + zero == n
    if dense:
        assert F.info["inertia"] == inertia(A)
    if kind == "indefinite":
        i = F.info
        # The eigenvalues of D carry the inertia and the determinant's sign.
        piv = i["pivot"]
        assert ((piv > 0).sum(), (piv < 0).sum(), (piv == 0).sum()) == F.info["inertia"]
        if dense:
            sign, logdet = np.linalg.slogdet(A.toarray())
            assert sign == np.prod(np.sign(piv))
            assert np.isclose(np.log(np.abs(piv)).sum(), logdet, rtol=1e-8, atol=1e-6)
        assert i["pivots_1x1"] + 2 * (i["pivots_2x2"] + i["pivots_tile"] + i["pivots_oxo"]) == n - zero


def test_kkt_with_zero_block_uses_structured_pivots_and_has_the_dense_inertia(kkt):
    F = ldlbox.factor(kkt, kind="indefinite")
    nh = 64
    assert F.info["inertia"] == (nh, nh // 2, 0) == inertia(kkt)
    assert F.info["pivots_tile"] + F.info["pivots_oxo"] + F.info["pivots_2x2"] > 0
    b = np.arange(kkt.shape[0], dtype=float)
    assert np.allclose(F.solve(b), spla.spsolve(kkt, b), rtol=1e-10, atol=1e-10)


def test_rank_deficient_normal_matrix_that_cholesky_refuses():
    # Normal matrix B B' of a constraint matrix with three repeated rows:
    # positive semidefinite with a null space of dimension 3.
    rng = np.random.default_rng(3)
    B = sp.random(40, 120, density=0.08, random_state=rng, format="csr") + sp.eye(40, 120, format="csr")
    B = sp.vstack([B, B[[2, 11, 30]]]).tocsr()
    M = (B @ sp.diags(rng.uniform(0.5, 2.0, 120)) @ B.T).tocsc()
    M = ((M + M.T) / 2).tocsc()
    with pytest.raises(np.linalg.LinAlgError):
        np.linalg.cholesky(M.toarray())
    with pytest.raises(scipy.linalg.LinAlgError):
        scipy.linalg.cholesky(M.toarray())
    F = ldlbox.factor(M)
    assert F.info["skipped"] == 3
    assert F.info["inertia"] == (40, 0, 3) == inertia(M)
    assert sorted(F.info["skipped_pivots"]) == sorted(set(F.info["skipped_pivots"]))
    b = M @ rng.standard_normal(M.shape[0])  # consistent
    x, info = F.solve(b, return_info=True)
    assert info["residual"] < 1e-14
    assert scaled_residual(M, x, b) < 1e-14


def test_singular_laplacian_keeps_a_pivot_near_the_floor_and_says_so():
    # Graph Laplacian of a path (singular: constants in the null space).
    n = 50
    e = np.ones(n)
    T = sp.diags([-e[:-1], 2 * e, -e[:-1]], [-1, 0, 1], format="lil")
    T[0, 0] = T[n - 1, n - 1] = 1
    T = T.tocsc()
    F = ldlbox.factor(T)
    pos, neg, zero = F.info["inertia"]
    assert pos + zero == n and neg == 0
    # The last pivot is lost to cancellation: skipped, or kept tiny and
    # reported near the floor.
    assert zero == 1 or (F.info["near_floor"] >= 1 and F.info["min_relative_pivot"] < 1e-10)
    b = T @ np.linspace(0, 1, n)
    assert scaled_residual(T, F.solve(b), b) < 1e-13


def test_definite_factor_reproduces_the_permuted_matrix(lap):
    F = ldlbox.factor(lap)
    L, D = F.L_D()
    p = F.perm
    assert sorted(p) == list(range(lap.shape[0]))
    assert np.array_equal(F.P(), p)
    assert abs(L @ D @ L.T - lap[p][:, p]).max() < 1e-13
    assert np.allclose(L.diagonal(), 1)
    Lf, d = F.factor
    assert (Lf != L).nnz == 0 and np.array_equal(d, F.D)
    rec = F.record
    assert set(rec) == {"L", "perm", "xsuper", "tmpsiz"}
    i = F.info
    assert i["nnz_L"] == L.nnz and i["skipped"] == 0 and i["raised"] == 0
    assert 0 < i["min_relative_pivot"] <= 1 and i["near_floor"] == 0


def test_indefinite_factor_arrays_and_lsymb_feed_the_modules(kkt):
    F = ldlbox.factor(kkt, kind="indefinite")
    a, iw = F.factor
    b = np.ones(kkt.shape[0])
    x = ldlbox.call("ldlsubst", a, iw, b)
    assert np.array_equal(x.ravel(), F.solve(b, refine=0))
    assert set(F.lsymb) == {"keep", "Jcn", "La", "Liw"}
    assert sorted(F.perm) == list(range(kkt.shape[0]))


@pytest.mark.parametrize("kind", ["definite", "indefinite"])
def test_right_hand_side_shapes(kind, lap, kkt):
    A = lap if kind == "definite" else kkt
    n = A.shape[0]
    F = ldlbox.factor(A, kind=kind)
    B = np.random.default_rng(0).standard_normal((n, 3))
    X = F.solve(B)
    assert X.shape == (n, 3)
    for j in range(3):
        assert np.allclose(X[:, j], F.solve(B[:, j]), rtol=1e-12, atol=1e-12)
        assert np.array_equal(F.solve(B[:, j], refine=0), F.solve(B[:, [j]], refine=0).ravel())
    Bs = sp.random(n, 2, density=0.1, random_state=1, format="csr")
    Xs = F.solve(Bs)
    assert Xs.shape == (n, 2) and np.allclose(Xs, F.solve(Bs.toarray()))
    assert F(B[:, 0]).shape == (n,)
    assert F.solve(np.zeros((n, 0))).shape == (n, 0)
    with pytest.raises(ValueError, match="rows"):
        F.solve(np.ones(n + 1))


def test_refinement_lowers_a_poor_residual_and_reports_steps():
    # A loose pivot threshold on a KKT system leaves a residual that
    # refinement brings down to rounding level.
    K = generated("kkt2d", 20)
    b = K @ np.random.default_rng(5).standard_normal(K.shape[0])
    F = ldlbox.factor(K, kind="indefinite", threshold=0.0)
    x0, i0 = F.solve(b, refine=0, return_info=True)
    x, i = F.solve(b, refine=5, return_info=True)
    assert i0["steps"] == 0 and i0["residual"] == i0["residual0"]
    assert i["residual0"] == i0["residual"]
    assert i["residual"] <= i["residual0"]
    assert i["residual"] < 1e-15
    assert F.last_solve == i
    assert i["steps"] <= 5
    if i0["residual"] > 1e-15:
        assert i["steps"] >= 1
    assert np.isclose(scaled_residual(K, x, b), i["residual"], rtol=1e-6, atol=1e-18)


@pytest.mark.parametrize("kind", ["definite", "indefinite"])
def test_refactorization_loop_with_new_values(kind):
    # An interior-point-like loop: the same pattern with new values each
    # iteration (a symmetric scaling, and for the KKT system a new diagonal
    # of the H block), compared with spsolve each time.
    A0 = generated("laplacian2d", 15) if kind == "definite" else generated("kkt2d", 12)
    n = A0.shape[0]
    rows = A0.indices
    cols = np.repeat(np.arange(n), np.diff(A0.indptr))
    rng = np.random.default_rng(11)
    F = ldlbox.factor(A0, kind=kind)
    lengths = None
    for it in range(6):
        s = rng.uniform(0.1, 10.0, n)
        A = A0.copy()
        A.data *= np.sqrt(s[rows] * s[cols])
        if kind == "indefinite":
            d = rows == cols
            A.data[d] += s[rows[d]]
        F.refactor(A)
        b = rng.standard_normal(n)
        x = F.solve(b)
        assert np.allclose(x, spla.spsolve(A, b), rtol=1e-9, atol=1e-9)
        assert scaled_residual(A, x, b) < 1e-14
        if kind == "indefinite":
            assert F.info["inertia"] == (n - n // 3, n // 3, 0)
            # The lengths the next factorization starts with never shrink,
            # and grow only when ldlnumeric had to enlarge its arrays.
            if lengths is not None:
                assert all(new >= old for new, old in zip(F.info["lengths"], lengths))
                assert F.info["enlarged"] == (F.info["lengths"] != lengths)
            lengths = F.info["lengths"]
    assert F.info["refactorizations"] == 6
    G = ldlbox.factor(A, kind=kind)
    assert np.array_equal(G.solve(b, refine=0), F.solve(b, refine=0))
    if kind == "indefinite":
        # The same values again: the carried lengths suffice, no enlargement.
        enl = F.info["enlargements"]
        F.refactor(A)
        assert not F.info["enlarged"] and F.info["enlargements"] == enl
        assert (F.info["la"], F.info["liw"]) == F.info["lengths"]


def test_refactor_refuses_another_pattern_and_takes_entries_that_became_zero(lap, kkt):
    F = ldlbox.factor(lap)
    other = lap.tolil()
    other[0, lap.shape[0] - 1] = other[lap.shape[0] - 1, 0] = -0.1
    with pytest.raises(ValueError, match="pattern"):
        F.refactor(other.tocsc())
    # Definite chain: entries of the pattern may be left out (zero now).
    fewer = lap.tolil()
    fewer[0, 1] = fewer[1, 0] = 0
    fewer = fewer.tocsc()
    fewer.eliminate_zeros()
    assert fewer.nnz == lap.nnz - 2
    F.refactor(fewer)
    b = np.ones(lap.shape[0])
    assert np.allclose(F.solve(b), spla.spsolve(fewer, b), rtol=1e-12)
    # Indefinite chain: the analysed entries exactly.
    G = ldlbox.factor(kkt, kind="indefinite")
    k2 = kkt.tolil()
    k2[0, 1] = k2[1, 0] = 0
    k2 = k2.tocsc()
    k2.eliminate_zeros()
    with pytest.raises(ValueError, match="pattern"):
        G.refactor(k2)
    with pytest.raises(ValueError, match="symmetric"):
        G.refactor(kkt + sp.csc_matrix(([1.0], ([0], [1])), shape=kkt.shape))


def test_options_reach_the_modules(lap, kkt):
    # A huge cancellation tolerance skips every pivot whose reduced value is
    # below half its diagonal.
    F = ldlbox.factor(lap, canceltol=0.9)
    assert F.info["skipped"] > 0
    assert F.info["inertia"][2] == F.info["skipped"]
    G = ldlbox.factor(lap, absd=np.full(lap.shape[0], 1e20), canceltol=1e-15)
    assert G.info["skipped"] > 0
    for opts in ({"icntl": [6, 6, 1, 10, 32, 5, 4]}, {"search": 10, "block": 32}, {"threshold": 0.1}):
        H = ldlbox.factor(kkt, kind="indefinite", **opts)
        b = np.ones(kkt.shape[0])
        assert scaled_residual(kkt, H.solve(b), b) < 1e-14
    assert H.options["cntl"] == (0.1, 0.0)
    with pytest.raises(TypeError, match="unknown option"):
        ldlbox.factor(lap, threshold=0.1)
    with pytest.raises(TypeError, match="unknown option"):
        ldlbox.factor(kkt, kind="indefinite", canceltol=1e-10)
    with pytest.raises(ValueError, match="kind"):
        ldlbox.factor(lap, kind="cholesky")
    with pytest.raises(ValueError, match="square"):
        ldlbox.factor(sp.csc_matrix(np.ones((2, 3))))
    with pytest.raises(ValueError, match="absd"):
        ldlbox.factor(lap, absd=np.ones(3))


def test_failures_of_a_chain_step_name_the_module(kkt):
    # ICNTL(4) = 1 asks the analysis for a given pivot order, which the
    # object does not supply: ldlanalyse reports status -5.
    with pytest.raises(ldlbox.LdlboxError) as e:
        ldlbox.factor(kkt, kind="indefinite", icntl=[6, 6, 1, 1, 5, 5, 4])
    assert e.value.module == "ldlanalyse" and e.value.text.startswith("status -5")
    with pytest.raises(ValueError, match="symmetric"):
        ldlbox.factor(sp.csc_matrix(np.triu(np.ones((4, 4)))))


def test_dense_matrix_input_is_accepted(lap):
    F = ldlbox.factor(lap.toarray())
    b = np.ones(lap.shape[0])
    assert np.array_equal(F.solve(b, refine=0), ldlbox.factor(lap).solve(b, refine=0))


def test_singular_saddle_point_matrix_is_reported_near_singular():
    # stokes64 has a null space of dimension 2: the factor keeps pivots at
    # rounding level, and info says so; a consistent right-hand side is
    # still solved.
    A = shared_matrix("stokes64")
    F = ldlbox.factor(A, kind="indefinite")
    assert F.info["near_floor"] >= 1
    assert F.info["min_relative_pivot"] < 1e-12
    T = shared_matrix("tuma2")
    assert ldlbox.factor(T, kind="indefinite").info["near_floor"] == 0
    b = A @ np.random.default_rng(4).standard_normal(A.shape[0])
    x, info = F.solve(b, return_info=True)
    assert info["residual"] < 1e-12


@pytest.mark.parametrize("kind", ["definite", "indefinite"])
def test_formats_and_index_dtypes_give_the_same_factor(kind, lap, kkt):
    A = lap if kind == "definite" else kkt
    b = np.linspace(0, 1, A.shape[0])
    ref = ldlbox.factor(A, kind=kind).solve(b, refine=0)
    wide = sp.csr_matrix((A.data, A.indices.astype(np.int64), A.indptr.astype(np.int64)), shape=A.shape)
    for M in (A.tocsr(), wide, A.tocoo(), sp.csc_array(A)):
        assert np.array_equal(ldlbox.factor(M, kind=kind).solve(b, refine=0), ref)
