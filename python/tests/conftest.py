# Shared fixtures of the Python tests: generated matrices from the C++
# tools, the shared real matrices (skipped when ../shared/matrices is not
# beside the clone), and the scaled residual.
import os

import numpy as np
import pytest
import scipy.io
import scipy.sparse as sp

import ldlbox
from ldlbox import _core

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHARED = os.environ.get("LDLBOX_SHARED_MATRICES", os.path.join(ROOT, "..", "shared", "matrices"))


def generated(name, k):
    m, n, indptr, indices, data = _core.matgen(name, k)
    return sp.csc_matrix((data, indices, indptr), shape=(m, n))


def shared_matrix(name):
    path = os.path.join(SHARED, name + ".mtx")
    if not os.path.isfile(path):
        pytest.skip(f"shared matrix {path} not present")
    A = scipy.io.mmread(path).tocsc()  # symmetric files come back with both triangles
    A.sum_duplicates()
    A.sort_indices()
    return sp.csc_matrix(A, dtype=np.float64)


def scaled_residual(A, x, b):
    x = np.asarray(x).reshape(b.shape)
    r = np.abs(A @ x - b).max()
    den = abs(A).sum(axis=0).max() * np.abs(x).max() + np.abs(b).max()
    return r / den if den > 0 else r


@pytest.fixture
def lap():
    return generated("laplacian2d", 12)


@pytest.fixture
def kkt():
    return generated("kkt2d", 8)
