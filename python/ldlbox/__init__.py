"""ldlbox: sparse symmetric direct solvers for NumPy and SciPy.

Two chains, the same modules that GNU Octave and MATLAB load:

* ``kind="definite"``: positive (semi)definite matrices.  A supernodal
  LDL' factorization that skips pivots lost to cancellation (rank-deficient
  normal matrices, singular Laplacians) and raises small ones.
* ``kind="indefinite"``: symmetric indefinite matrices (KKT and saddle-point
  systems), multifrontal with threshold pivoting and structured 2x2 pivots.

The usual use is one object per sparsity pattern:

>>> import numpy as np, scipy.sparse as sp, ldlbox
>>> A = sp.csc_matrix(np.array([[4., 1, 0], [1, 3, 1], [0, 1, 2]]))
>>> F = ldlbox.factor(A)                      # order, analyse, factorize
>>> x = F.solve(np.array([1., 2, 3]))         # with iterative refinement
>>> bool(np.allclose(A @ x, [1, 2, 3]))
True
>>> F.info["inertia"]
(3, 0, 0)
>>> F.refactor(2 * A)                         # new values, same pattern
>>> bool(np.allclose(F.solve(np.array([2., 4, 6])), x))
True

The modules themselves are reachable one call at a time with
:func:`call` (or the functions of :mod:`ldlbox.mex`); their results come
back as NumPy arrays, SciPy CSC matrices and dicts, and their errors as
:class:`LdlboxError` carrying the module's own text.
"""

import os

import numpy as np
import scipy.sparse as sp

from . import _core
from ._core import HostArray

__all__ = ["LdlboxError", "HostArray", "Factor", "factor", "call", "to_host", "from_host", "module_dir",
           "MODULES"]

MODULES = ("permfill", "structplan", "numfactor", "lsweep", "ltsweep", "ldlanalyse", "ldlnumeric", "ldlsubst")


class LdlboxError(RuntimeError):
    """An error reported by an ldlbox module (or by a chain step).

    ``module`` is the module's name and ``text`` the message exactly as the
    module gives it to the host; ``str(e)`` reads "module: text", as Octave
    prints it.

    >>> import numpy as np, ldlbox
    >>> try:
    ...     ldlbox.call("permfill", np.eye(3))
    ... except ldlbox.LdlboxError as e:
    ...     print(e.module, "|", e.text)
    permfill | Input matrix must be sparse
    """

    def __init__(self, module, text):
        super().__init__(module, text)
        self.module = module
        self.text = text

    def __str__(self):
        return f"{self.module}: {self.text}"


_core._set_error_class(LdlboxError)

_here = os.path.dirname(os.path.abspath(__file__))


def module_dir():
    """Directory the modules are loaded from.

    In this order: the environment variable ``LDLBOX_MODULE_DIR``; the
    ``modules`` directory of the installed package; the module directory of
    the build tree the package was built in.
    """
    env = os.environ.get("LDLBOX_MODULE_DIR")
    if env:
        return env
    installed = os.path.join(_here, "modules")
    if os.path.isdir(installed):
        return installed
    return _core.build_module_dir


_loaded = {}


def _module(name):
    m = _loaded.get(name)
    if m is None:
        d = module_dir()
        path = os.path.join(d, name + ".so")
        if not os.path.isfile(path):
            raise LdlboxError(name, f"module file {path} not found (build the modules, or set LDLBOX_MODULE_DIR)")
        m = _core.Module(path)
        _loaded[name] = m
    return m


# ---- conversions ---------------------------------------------------------------

def _real_array(x, what="value"):
    a = np.asarray(x)
    if np.iscomplexobj(a):
        raise TypeError(f"ldlbox: complex {what}s are not supported (the modules work in real arithmetic)")
    if a.dtype.kind not in "biuf":
        raise TypeError(f"ldlbox: cannot pass an array of dtype {a.dtype} to a module (numbers only)")
    return a


_MAX_INDEX = 2**31 - 1


def _check_shape(shape):
    for what, v in zip(("row count", "column count"), shape):
        if v > _MAX_INDEX:
            raise ValueError(f"ldlbox: {what} {v} does not fit the host's 32-bit index type")


def _csc(A):
    """A SciPy sparse matrix as CSC with sorted row indices (copied if needed,
    never modified)."""
    c = A if A.format == "csc" else A.tocsc()
    if np.iscomplexobj(c.data):
        raise TypeError("ldlbox: complex matrices are not supported (the modules work in real arithmetic)")
    if c.data.dtype.kind not in "biuf":
        raise TypeError(f"ldlbox: cannot pass a sparse matrix of dtype {c.data.dtype} to a module")
    if not c.has_sorted_indices:
        c = c.sorted_indices()
    return c


def to_host(obj):
    """Converts a Python object into a host array (always a copy).

    * ``HostArray``: returned as it is;
    * a dict: a structure, each value converted in turn;
    * a SciPy sparse matrix or array (CSC, CSR or any other format, any
      index dtype): a sparse host matrix with 0-based compressed columns;
      sizes that do not fit the host's signed 32-bit indices are refused;
    * anything NumPy turns into a real array: a dense matrix; a scalar is
      1 x 1 and a 1-D array a column, as Octave's ``b(:)``.

    >>> import numpy as np, ldlbox
    >>> ldlbox.to_host(np.arange(3.0))
    <HostArray dense 3x1>
    """
    if isinstance(obj, HostArray):
        return obj
    if isinstance(obj, dict):
        return _core.structure([(str(k), to_host(v)) for k, v in obj.items()])
    if sp.issparse(obj):
        _check_shape(obj.shape)
        c = _csc(obj)
        m, n = c.shape
        return _core.sparse(m, n, c.indptr, c.indices, c.data)
    a = _real_array(obj)
    if a.ndim == 0:
        a = a.reshape(1, 1)
    elif a.ndim == 1:
        a = a.reshape(-1, 1)
    elif a.ndim != 2:
        raise ValueError(f"ldlbox: host arrays are 2-D; got an array with {a.ndim} dimensions")
    _check_shape(a.shape)
    return _core.dense(a)


def from_host(h):
    """Converts a host array to Python: a 2-D NumPy array (dense), a SciPy
    CSC matrix (sparse) or a dict (structure)."""
    return h.to_python()


def call(name, *args, nargout=1, host=False):
    """Calls the module ``name`` with ``args`` as Octave would.

    ``nargout`` is the number of results asked for (Octave's nargout; 0 and
    1 both hand back the first).  One result is returned as it is, several
    as a tuple.  With ``host=True`` results stay host arrays (no conversion),
    ready to be passed to the next call.

    >>> import scipy.sparse as sp, ldlbox
    >>> A = sp.csc_matrix([[2., 1], [1, 2]])
    >>> ldlbox.call("permfill", A).ravel().tolist()
    [2.0, 1.0]
    >>> L, status = ldlbox.call("structplan", A, [1, 2], nargout=2)
    >>> sorted(L), int(status)
    (['L', 'perm', 'xsuper'], 0)
    """
    outs = _module(name).call(int(nargout), [to_host(a) for a in args])
    conv = (lambda h: h) if host else (lambda h: None if h is None else h.to_python())
    if nargout <= 1:
        return conv(outs[0])
    return tuple(conv(h) for h in outs)


from ._factor import Factor, factor  # noqa: E402
from . import mex  # noqa: E402,F401
