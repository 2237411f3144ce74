# Python and Octave report the same: the factor object of each on the same
# matrices, compared figure by figure.  Needs octave-cli and the toolbox
# built for Octave (toolbox/*.mex, from install_ldlbox); skipped otherwise.
# scripts/test.sh runs it after the Octave suite has built the toolbox.
import glob
import os
import shutil
import subprocess

import numpy as np
import pytest
import scipy.io
import scipy.sparse as sp

import ldlbox

from conftest import ROOT, generated

OCTAVE = shutil.which("octave-cli")
TOOLBOX = os.path.join(ROOT, "toolbox")

pytestmark = pytest.mark.skipif(
    OCTAVE is None or not glob.glob(os.path.join(TOOLBOX, "numfactor.mex*")),
    reason="octave-cli or the toolbox built for Octave (install_ldlbox) not present")

SCRIPT = r"""
addpath('{toolbox}');
load('{inp}');
out = struct();
F = ldlbox_factor(ldlbox_analyse(A, 'definite'), A);
[out.x1, out.r1] = ldlbox_solve(F, b, 0);
[out.x1r, out.r1r] = ldlbox_solve(F, b);
out.s1 = ldlbox_info(F);
out.d1 = F.d;
G = ldlbox_factor(ldlbox_analyse(K, 'indefinite'), K);
[out.x2, out.r2] = ldlbox_solve(G, c, 0);
[out.x2r, out.r2r] = ldlbox_solve(G, c);
out.s2 = ldlbox_info(G);
save('-mat7-binary', '{out}', '-struct', 'out');
"""


def rank_deficient_normal():
    rng = np.random.default_rng(3)
    B = sp.random(30, 90, density=0.08, random_state=rng, format="csr") + sp.eye(30, 90, format="csr")
    B = sp.vstack([B, B[[4, 17]]]).tocsr()
    M = (B @ B.T).tocsc()
    return ((M + M.T) / 2).tocsc()


def test_python_and_octave_objects_report_the_same(tmp_path):
    A = rank_deficient_normal()
    K = generated("kkt2d", 10)
    b = A @ np.linspace(-1, 1, A.shape[0])
    c = K @ np.linspace(0, 2, K.shape[0])
    inp, out = str(tmp_path / "in.mat"), str(tmp_path / "out.mat")
    scipy.io.savemat(inp, {"A": A, "K": K, "b": b.reshape(-1, 1), "c": c.reshape(-1, 1)})
    script = SCRIPT.format(toolbox=TOOLBOX, inp=inp, out=out)
    subprocess.run([OCTAVE, "--no-gui", "--norc", "--no-history", "--eval", script], check=True,
                   cwd=str(tmp_path), capture_output=True, timeout=300)
    o = scipy.io.loadmat(out, squeeze_me=True, struct_as_record=False)

    F = ldlbox.factor(A)
    G = ldlbox.factor(K, kind="indefinite")
    for P, x0, xr, r0, rr, s in ((F, o["x1"], o["x1r"], o["r1"], o["r1r"], o["s1"]),
                                 (G, o["x2"], o["x2r"], o["r2"], o["r2r"], o["s2"])):
        rhs = b if P is F else c
        y0, i0 = P.solve(rhs, refine=0, return_info=True)
        yr, ir = P.solve(rhs, return_info=True)
        # The modules are built twice (CMake here, mkoctfile there), so the
        # solutions agree to rounding; every count agrees exactly.
        assert np.allclose(y0, x0, rtol=1e-10, atol=1e-12 * np.abs(x0).max())
        assert np.allclose(yr, xr, rtol=1e-10, atol=1e-12 * np.abs(xr).max())
        assert ir["steps"] == int(rr.steps)
        assert tuple(P.info["inertia"]) == tuple(int(v) for v in s.inertia)
        assert P.info["rank"] == int(s.rank)
        assert P.info["near_floor"] == int(s.near_floor)
        assert np.isclose(P.info["min_relative_pivot"], float(s.min_relative_pivot), rtol=1e-6)
        assert P.info["refactorizations"] == int(s.refactorizations)
    assert F.info["skipped"] == int(o["s1"].skipped) == 2
    assert F.info["raised"] == int(o["s1"].raised)
    assert np.array_equal(F.info["skipped_pivots"] + 1, np.atleast_1d(o["s1"].skipped_pivots))
    assert np.allclose(F.D, o["d1"], rtol=1e-12, atol=0)
    assert F.info["nnz_L"] == int(o["s1"].nnz_L) and F.info["tmpsiz"] == int(o["s1"].tmpsiz)
    for k in ("pivots_1x1", "pivots_2x2", "pivots_tile", "pivots_oxo", "delayed", "largest_front",
              "uneliminated", "factor_reals", "factor_integers"):
        assert G.info[k] == int(getattr(o["s2"], k)), k
    assert tuple(G.info["lengths"]) == tuple(int(v) for v in o["s2"].lengths)
