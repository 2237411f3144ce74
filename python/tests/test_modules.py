# The modules called one at a time from Python: conversions in and out,
# errors with the module's text, inputs left unchanged, index types and
# layouts.
import numpy as np
import pytest
import scipy.sparse as sp

import ldlbox
from ldlbox import mex

from conftest import generated


def definite_by_hand(A, b):
    perm = mex.permfill(A)
    L, status = mex.structplan(A, perm, nargout=2)
    assert int(status) == 0
    L["tmpsiz"] = ldlbox._core.update_buffer_length(ldlbox.to_host(L))
    F, d, skip, raised = mex.numfactor(L, A, nargout=4)
    L["L"] = F
    z = mex.lsweep(L, b)
    dinv = np.zeros_like(d)
    dinv[d != 0] = 1 / d[d != 0]     # D^-1 = 0 at skipped pivots
    return mex.ltsweep(L, z * dinv), d


def test_results_convert_to_numpy_scipy_and_dicts(lap):
    perm = mex.permfill(lap)
    assert isinstance(perm, np.ndarray) and perm.dtype == np.float64
    assert sorted(perm.ravel().astype(int)) == list(range(1, lap.shape[0] + 1))
    L, status = mex.structplan(lap, perm, nargout=2)
    assert set(L) == {"L", "perm", "xsuper"} and int(status) == 0
    assert sp.isspmatrix_csc(L["L"]) and L["L"].shape == lap.shape
    assert L["xsuper"].ravel()[-1] == lap.shape[0] + 1


def test_definite_chain_by_hand_matches_factor_object_bit_for_bit(lap):
    b = lap @ np.linspace(1, 2, lap.shape[0])
    x, d = definite_by_hand(lap, b)
    F = ldlbox.factor(lap)
    assert np.array_equal(F.D, d.ravel())
    assert np.array_equal(F.solve(b, refine=0), x.ravel())


@pytest.mark.parametrize("name, args, nargout, text", [
    ("permfill", [np.eye(3)], 1, "Input matrix must be sparse"),
    ("permfill", [], 1, "permfill requires 1 input argument."),
    ("permfill", [sp.csc_matrix(np.ones((2, 3)))], 1, "X should be square."),
    ("permfill", [sp.csc_matrix(np.triu(np.ones((3, 3))))], 1,
     "X must be structurally symmetric with no repeated entries."),
    ("numfactor", [{"perm": [1.0]}, np.eye(1)], 1, "P must be sparse"),
    ("numfactor", [{"perm": [1.0, 2.0]}, sp.identity(3, format="csc")], 1, "perm size mismatch"),
    ("lsweep", [{"perm": [1.0]}], 1, "lsweep requires more input arguments."),
    ("ldlanalyse", [1, sp.identity(2, format="csc")], 3, "ldlanalyse requires 4 output arguments"),
    ("ldlsubst", [np.ones(3), np.ones(3)], 1, "ldlsubst requires at least 3 input arguments"),
])
def test_module_errors_carry_the_module_text(name, args, nargout, text):
    with pytest.raises(ldlbox.LdlboxError) as e:
        ldlbox.call(name, *args, nargout=nargout)
    assert e.value.module == name
    assert e.value.text == text
    assert str(e.value) == f"{name}: {text}"


def test_missing_module_file_is_a_clear_error(monkeypatch, tmp_path):
    monkeypatch.setenv("LDLBOX_MODULE_DIR", str(tmp_path))
    monkeypatch.setattr(ldlbox, "_loaded", {})
    with pytest.raises(ldlbox.LdlboxError, match="not found"):
        ldlbox.call("permfill", sp.identity(2, format="csc"))


@pytest.mark.parametrize("convert", [
    lambda A: A.tocsr(),
    lambda A: A.tocoo(),
    lambda A: sp.csc_array(A),
    lambda A: sp.csc_matrix((A.data, A.indices.astype(np.int64), A.indptr.astype(np.int64)), shape=A.shape),
    lambda A: sp.csc_matrix((A.data.astype(np.float32), A.indices.astype(np.uint16), A.indptr), shape=A.shape),
], ids=["csr", "coo", "csc_array", "int64-index", "float32-uint16"])
def test_sparse_formats_and_index_types_give_the_same_result(lap, convert):
    ref = ldlbox.call("permfill", lap)
    A = convert(lap)
    assert np.array_equal(ldlbox.call("permfill", A), ref)


def test_unsorted_rows_are_sorted_on_a_copy(lap):
    A = lap.copy()
    # Reverse the rows of every column: same matrix, other storage order.
    for j in range(A.shape[1]):
        s, e = A.indptr[j], A.indptr[j + 1]
        A.indices[s:e] = A.indices[s:e][::-1].copy()
        A.data[s:e] = A.data[s:e][::-1].copy()
    A.has_sorted_indices = False
    before = A.indices.copy()
    assert np.array_equal(ldlbox.call("permfill", A), ldlbox.call("permfill", lap))
    assert np.array_equal(A.indices, before)


def test_sizes_beyond_32_bit_indices_are_refused():
    big = sp.csc_matrix((np.zeros(0), np.zeros(0, dtype=np.int64), np.zeros(2, dtype=np.int64)), shape=(2**31, 1))
    with pytest.raises(ValueError, match="32-bit"):
        ldlbox.to_host(big)
    with pytest.raises(ValueError, match="32-bit"):
        ldlbox.to_host(np.broadcast_to(np.zeros(1), (2**31, 1)))


def test_invalid_sparse_structure_is_refused_before_any_module_runs():
    bad = sp.csc_matrix((3, 3))
    bad.indptr = np.array([0, 2, 1, 2], dtype=np.int32)
    bad.indices = np.array([0, 1], dtype=np.int32)
    bad.data = np.ones(2)
    with pytest.raises(ValueError, match="must not decrease"):
        ldlbox.to_host(bad)
    out = sp.csc_matrix((np.ones(1), np.array([5]), np.array([0, 1, 1, 1])), shape=(3, 3))
    with pytest.raises(ValueError, match="out of range"):
        ldlbox.to_host(out)


def test_complex_and_non_numeric_inputs_are_refused(lap):
    with pytest.raises(TypeError, match="complex"):
        ldlbox.call("permfill", lap * 1j)
    with pytest.raises(TypeError, match="complex"):
        ldlbox.to_host(np.ones(3) * 1j)
    with pytest.raises(TypeError):
        ldlbox.to_host(np.array(["a"]))


def test_dense_layouts_non_contiguous_and_scalars():
    M = np.arange(12.0).reshape(3, 4)
    W = np.zeros((6, 8))
    W[::2, ::2] = M
    R = np.zeros((3, 4))
    R[:, ::-1] = M
    for v in (M, np.asfortranarray(M), W[::2, ::2], R[:, ::-1], M.astype(np.int32)):
        h = ldlbox.to_host(v)
        assert h.shape == (3, 4)
        assert np.array_equal(h.to_python(), M)
    assert ldlbox.to_host(2.5).to_python().tolist() == [[2.5]]
    assert ldlbox.to_host(np.arange(3)).shape == (3, 1)
    nested = ldlbox.to_host({"a": 1, "b": {"c": np.eye(2)}}).to_python()
    assert nested["a"].tolist() == [[1.0]] and np.array_equal(nested["b"]["c"], np.eye(2))


def test_non_contiguous_right_hand_side_gives_the_contiguous_result(lap):
    n = lap.shape[0]
    wide = np.asfortranarray(np.random.default_rng(1).standard_normal((n, 6)))
    strided = wide[:, ::2]                 # not contiguous
    rows = np.random.default_rng(2).standard_normal(2 * n)[::2]  # strided 1-D
    F = ldlbox.factor(lap)
    assert np.array_equal(F.solve(strided, refine=0), F.solve(np.ascontiguousarray(strided), refine=0))
    assert np.array_equal(F.solve(rows, refine=0), F.solve(rows.copy(), refine=0))


def test_inputs_are_never_modified(lap, kkt):
    n = lap.shape[0]
    A = lap.copy()
    A0 = (A.data.copy(), A.indices.copy(), A.indptr.copy())
    b = np.linspace(-1, 1, n)
    b0 = b.copy()
    B = np.asfortranarray(np.vstack([b, b]).T)
    B0 = B.copy()
    F = ldlbox.factor(A, absd=np.ones(n))
    F.solve(b)
    F.solve(B)
    F.refactor(A)
    x, d = definite_by_hand(A, b)
    rec = F.record
    rec0 = {k: (v.copy() if not sp.issparse(v) else v.copy()) for k, v in rec.items()}
    mex.lsweep(rec, b)
    for k in rec:
        if sp.issparse(rec[k]):
            assert (rec[k] != rec0[k]).nnz == 0
        else:
            assert np.array_equal(rec[k], rec0[k])
    K = kkt.copy()
    K0 = (K.data.copy(), K.indices.copy(), K.indptr.copy())
    G = ldlbox.factor(K, kind="indefinite", threshold=0.01)
    G.solve(np.ones(K.shape[0]))
    for (M, M0) in ((A, A0), (K, K0)):
        assert np.array_equal(M.data, M0[0]) and np.array_equal(M.indices, M0[1]) and np.array_equal(M.indptr, M0[2])
    assert np.array_equal(b, b0) and np.array_equal(B, B0)


def test_module_version_text():
    m = ldlbox._module("permfill")
    assert m.version() == "MATLAB R14 native"
    assert m.name == "permfill"


def test_generated_matrices_are_symmetric():
    for name, k in (("laplacian2d", 5), ("kkt2d", 6), ("normal", 40)):
        A = generated(name, k)
        assert (A != A.T).nnz == 0


def test_host_arrays_are_released_with_their_python_owners(lap, kkt):
    import gc
    gc.collect()
    base = ldlbox._core._live_arrays()
    for A, kind in ((lap, "definite"), (kkt, "indefinite")):
        F = ldlbox.factor(A, kind=kind)
        xs = [F.solve(np.ones(A.shape[0])) for _ in range(3)]
        X = F.solve(np.ones((A.shape[0], 2)))
        F.refactor(A)
        with pytest.raises(ldlbox.LdlboxError):
            ldlbox.call("numfactor", F.record if kind == "definite" else {}, np.eye(2))
        rec = ldlbox.call("structplan", lap, ldlbox.call("permfill", lap), nargout=2)
        assert ldlbox._core._live_arrays() > base
        x0 = xs[0].copy()
        del F, rec
        gc.collect()
        assert np.array_equal(xs[0], x0)   # solutions outlive the factor
        del xs, X
        gc.collect()
        assert ldlbox._core._live_arrays() == base
