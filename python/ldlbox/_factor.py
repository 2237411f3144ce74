"""The factorization object: one pattern analysed once, factorized as often
as the values change, solved with each factor."""

import numpy as np
import scipy.sparse as sp

from . import LdlboxError, _core, _csc, _module, _real_array, to_host

__all__ = ["Factor", "factor"]

_NO_ARRAY = _core.HostArray()

# Defaults of the object (those of the Octave object ldlbox_analyse).  The
# definite chain uses numfactor's own defaults.  The indefinite chain differs
# from the modules' defaults (CNTL(1) = 1e-5, ICNTL(4) = 0, ICNTL(5) = 5)
# where measurements showed a user is better served (bench/README.md): 2x2
# pivot search bounded to 10 rows (fast analysis of large KKT systems),
# Schur update blocks of 32 columns when the analysis forecasts a front of
# _LARGE_FRONT variables or more (faster large fronts, slower small ones).
# The pivot threshold stays the module's 1e-5 (with refinement: residuals at
# the peer's level); with the option skiptol (default 0, off), pivots at or
# below skiptol times their diagonal entry are skipped (D^-1 = 0), as
# numfactor skips by canceltol.
# Direct module calls keep the module defaults.
_DEFINITE_DEFAULTS = {"canceltol": 1e-15, "maxu": 5e5, "abstol": 1e-20}
_CNTL_DEFAULT = (1e-5, 0.0)
_LARGE_FRONT = 1000
_SKIPTOL_DEFAULT = 0.0
_ICNTL_DEFAULT = (6, 6, 1, 10, 32, 5, 4)
_ICNTL_NAMES = {"search": 3, "block": 4, "nemin": 5}

# A kept pivot within this factor of its floor counts as near the floor.
NEAR_FLOOR_FACTOR = 1e3
# Default number of refinement steps of `solve`.
REFINE_STEPS = 3

_ANALYSIS_ERRORS = {
    -1: "n < 1",
    -2: "ne < 1",
    -3: "integer workspace too small",
    -5: "given pivot order: entry out of range or repeated",
    -6: "given pivot order: unpaired negative entry",
}


_EPS = np.finfo(np.float64).eps


def _col_max_abs(A):
    """Largest magnitude in each column of a CSC matrix."""
    return np.asarray(abs(A).max(axis=0).todense()).ravel() if A.nnz else np.zeros(A.shape[0])


def _near_singularity(mag, ref, floor):
    """How near to singular a factor is, from the pivot magnitudes ``mag``
    (0 where none was kept), their references and floors:
    ``min_relative_pivot`` = min over kept pivots of mag / ref (inf when none
    is kept), ``near_floor`` = kept pivots within NEAR_FLOOR_FACTOR of their
    floor (a slightly different matrix would lose them), and ``rank``."""
    kept = mag != 0
    with np.errstate(divide="ignore", invalid="ignore"):
        rel = mag[kept] / ref[kept]
    near = int(np.count_nonzero(mag[kept] <= NEAR_FLOOR_FACTOR * floor[kept]))
    return {"rank": int(np.count_nonzero(kept)),
            "min_relative_pivot": float(rel.min()) if rel.size else float("inf"),
            "near_floor": near,
            "near_floor_factor": NEAR_FLOOR_FACTOR}


def _steps(refine):
    if refine is True:
        return REFINE_STEPS
    steps = int(refine) if refine else 0
    if steps < 0:
        raise ValueError("ldlbox: refine must be a number of steps >= 0")
    return steps


def factor(A, kind="definite", **options):
    """Orders, analyses and factorizes the symmetric sparse matrix ``A``.

    ``A`` is a SciPy sparse matrix (any format and index dtype; both
    triangles stored) or a dense array.  ``kind`` is ``"definite"`` for
    positive (semi)definite matrices (permfill, structplan, numfactor;
    skipped pivots for rank deficiency) or ``"indefinite"`` for symmetric
    indefinite ones (ldlanalyse, ldlnumeric).

    ``A`` must be symmetric (values and pattern).

    Options of both chains: ``refine``, the most refinement steps
    :meth:`Factor.solve` takes by default (3; 0 turns refinement off).

    Options of the definite chain (numfactor's ``pars`` and ``absd``, with
    numfactor's defaults): ``canceltol`` (1e-15), ``maxu`` (5e5),
    ``abstol`` (1e-20), ``absd`` (reference magnitude of each variable; the
    diagonal of A by default).

    Options of the indefinite chain: ``threshold`` (pivot threshold
    CNTL(1), 1e-5), ``nulltol`` (CNTL(2): a pivot column at or below it
    counts as zero, 0), ``skiptol`` (a pivot at or below skiptol times its
    diagonal entry |A(j,j)| is skipped, D^-1 = 0; default 0, off; 1e-15
    suits singular matrices),
    ``search`` (ICNTL(4): rows examined for a 2x2 pivot, 0 = all; 10),
    ``block`` (ICNTL(5): Schur update block size; 32 when the analysis
    forecasts a front of 1000 variables or more, else 5), ``nemin``
    (ICNTL(6): node amalgamation, 5), ``icntl`` (all seven integer
    controls at once; overrides the three before).  ICNTL(4) and ICNTL(5)
    differ from the modules' own (0 and 5) where measurements showed they
    serve users better; the defaults are those of the Octave object
    (ldlbox_analyse), so both give the same factors.

    Returns a :class:`Factor`.

    >>> import numpy as np, scipy.sparse as sp, ldlbox
    >>> K = sp.csc_matrix(np.array([[2., 0, 1], [0, 2, 1], [1, 1, 0]]))
    >>> F = ldlbox.factor(K, kind="indefinite")
    >>> F.info["inertia"]            # (positive, negative, zero)
    (2, 1, 0)
    >>> bool(np.allclose(K @ F.solve([1., 1, 1]), 1))
    True
    """
    return Factor(A, kind, **options)


def _as_csc(A):
    if sp.issparse(A):
        c = _csc(A)
    else:
        c = sp.csc_matrix(_real_array(A, "matrix value"))
    if c.shape[0] != c.shape[1]:
        raise ValueError(f"ldlbox: the matrix must be square, got {c.shape[0]} x {c.shape[1]}")
    # Our own copy in float64: the residuals of the refinement are computed
    # against it, whatever the caller does with A later.
    c = sp.csc_matrix((np.array(c.data, dtype=np.float64), c.indices.copy(), c.indptr.copy()), shape=c.shape)
    if (c != c.T).nnz:
        raise ValueError("ldlbox: A must be symmetric (values and pattern; store both triangles)")
    return c


class Factor:
    """A factorization of a sparse symmetric matrix (see :func:`factor`).

    Attributes and methods, after the Python peers (scikit-sparse's
    ``Factor``, QDLDL's ``Solver``):

    * ``solve(b, refine=3)`` (also ``F(b)``, ``solve_A``): solution of A x = b for 1-D or
      2-D, dense or sparse b, with iterative refinement;
    * ``refactor(A_new)`` (also ``update``): new values on the same pattern;
    * ``info``: a dict of what the factorization shows (inertia, pivots by
      kind, skipped and raised pivots, delays, storage, how near to
      singular the factor is);
    * ``perm`` (also ``P()``): the 0-based pivot order,
      ``A[perm][:, perm]`` is what was factorized;
    * the factor itself: ``L`` and ``D`` (definite chain: unit lower
      factor and diagonal, ``A[perm][:, perm] = L @ diag(D) @ L.T``), or
      ``a`` and ``iw`` (indefinite chain: the factor arrays as ldlnumeric
      returns them); ``factor`` is the pair.

    A rank-deficient normal matrix that Cholesky refuses:

    >>> import numpy as np, scipy.sparse as sp, ldlbox
    >>> M = sp.csc_matrix(np.array([[1., 1, 1], [1, 1, 1], [1, 1, 2]]))  # rank 2
    >>> F = ldlbox.factor(M)
    >>> F.info["skipped"], F.info["inertia"]
    (1, (2, 0, 1))
    >>> b = M @ np.array([1., 2, 3])                 # consistent right-hand side
    >>> bool(np.allclose(M @ F.solve(b), b))
    True
    """

    def __init__(self, A, kind="definite", **options):
        if kind not in ("definite", "indefinite"):
            raise ValueError(f"ldlbox: kind must be 'definite' or 'indefinite', not {kind!r}")
        self.kind = kind
        self._set_matrix(_as_csc(A))
        self._refactorizations = 0
        self._read_options(options)
        self.last_solve = {}
        X = _core.sparse(self.n, self.n, self._A.indptr, self._A.indices, self._A.data)
        if kind == "definite":
            self._analyse_definite(X)
            self._factor_definite(X)
        else:
            self._analyse_indefinite(X)
            self._factor_indefinite(X)

    # ---- options ---------------------------------------------------------------

    def _read_options(self, options):
        opts = dict(options)
        if self.kind == "definite":
            allowed = {"refine", "canceltol", "maxu", "abstol", "absd"}
        else:
            allowed = {"refine", "threshold", "nulltol", "skiptol", "icntl"} | set(_ICNTL_NAMES)
        unknown = sorted(set(opts) - allowed)
        if unknown:
            raise TypeError(f"ldlbox: unknown option(s) {', '.join(unknown)} for the {self.kind} chain "
                            f"(accepted: {', '.join(sorted(allowed))})")
        self.refine = _steps(opts.get("refine", REFINE_STEPS))
        if self.kind == "definite":
            pars = dict(_DEFINITE_DEFAULTS)
            pars.update({k: float(opts[k]) for k in ("canceltol", "maxu", "abstol") if k in opts})
            self._absd = None
            if "absd" in opts:
                absd = _real_array(opts["absd"], "absd value").astype(np.float64).ravel()
                if absd.size != self.n:
                    raise ValueError(f"ldlbox: absd must have {self.n} entries, got {absd.size}")
                self._absd = absd.copy()
            self.options = dict(pars, refine=self.refine)
            if self._absd is not None:
                self.options["absd"] = self._absd
            self._extra_args = [to_host(pars)]
            if self._absd is not None:
                self._extra_args.append(to_host(self._absd))
        else:
            icntl = list(_ICNTL_DEFAULT)
            # The block size is chosen after the analysis unless given; the
            # analysis itself runs with the module's 5.
            self._block_given = "block" in opts or "icntl" in opts
            if not self._block_given:
                icntl[4] = 5
            self._skiptol = float(opts.get("skiptol", _SKIPTOL_DEFAULT))
            for name, k in _ICNTL_NAMES.items():
                if name in opts:
                    icntl[k] = int(opts[name])
            if "icntl" in opts:
                v = [int(x) for x in np.asarray(opts["icntl"]).ravel()]
                if len(v) != 7:
                    raise ValueError(f"ldlbox: icntl must have 7 entries, got {len(v)}")
                icntl = v
            cntl = [float(opts.get("threshold", _CNTL_DEFAULT[0])), float(opts.get("nulltol", _CNTL_DEFAULT[1]))]
            self.options = {"cntl": tuple(cntl), "icntl": tuple(icntl), "refine": self.refine,
                            "skiptol": self._skiptol}
            self._icntl = to_host(np.array(icntl, dtype=np.float64))
            self._cntl = to_host(np.array(cntl, dtype=np.float64))

    # ---- definite chain --------------------------------------------------------

    def _analyse_definite(self, X):
        perm = _module("permfill").call(1, [X])[0]
        rec, status = _module("structplan").call(2, [X, perm])
        status = int(status.to_python().ravel()[0])
        if status != 0:
            why = ("inconsistent structure: is the matrix structurally symmetric?" if status == -2
                   else "work array too short")
            raise LdlboxError("structplan", f"status {status} ({why})")
        self._tmpsiz = int(_core.update_buffer_length(rec))
        rec.set_field("tmpsiz", _core.scalar(float(self._tmpsiz)))
        self._record = rec
        self.perm = rec.field("perm").to_python().ravel().astype(np.int64) - 1
        xs = rec.field("xsuper").to_python().ravel()
        widths = np.diff(xs)
        self._symbolic = {
            "nnz_L": int(rec.field("L").nnz),
            "supernodes": int(widths.size),
            "largest_supernode": int(widths.max()) if widths.size else 0,
            "tmpsiz": self._tmpsiz,
        }

    def _factor_definite(self, X):
        F, d, skip, raised = _module("numfactor").call(4, [self._record, X] + self._extra_args)
        self._record.set_field("L", F)
        self.D = d.to_python().ravel()
        kept = self.D != 0
        # D^-1 with 0 at skipped pivots, applied by multiplication as the
        # Octave object does (so both give the same bits).
        self._dinv = np.zeros(self.n)
        self._dinv[kept] = 1.0 / self.D[kept]
        self._L = None
        raised = raised.to_python()
        perm = self.perm
        order = np.argsort(raised.indices)
        ref = np.abs(self._absd[perm] if self._absd is not None else self._A.diagonal()[perm])
        o = self.options
        floor = np.maximum(o["canceltol"] * ref, max(o["abstol"], 0.0))
        positive = int(np.count_nonzero(self.D > 0))
        negative = int(np.count_nonzero(self.D < 0))
        info = self._common_info()
        info.update({
            "inertia": (positive, negative, self.n - positive - negative),
            "pivots_1x1": positive + negative,
            "skipped": int(np.count_nonzero(~kept)),
            "skipped_pivots": np.sort(perm[~kept]),
            "raised": int(order.size),
            "raised_pivots": perm[raised.indices[order]],
            "raised_amounts": raised.data[order],
        })
        info.update(self._symbolic)
        info["storage_bytes"] = 12 * info["nnz_L"] + 8 * self.n
        info.update(_near_singularity(np.abs(self.D), ref, floor))
        self.info = info

    def _common_info(self):
        return {"kind": self.kind, "n": self.n, "nnz": int(self._A.nnz), "factored": True,
                "refactorizations": self._refactorizations}

    @property
    def L(self):
        """Definite chain: the unit lower factor (SciPy CSC, pivot order)."""
        if self.kind != "definite":
            raise AttributeError("ldlbox: the indefinite factor is held in the arrays a and iw (no L)")
        if self._L is None:
            self._L = self._record.field("L").to_python()
        return self._L

    def L_D(self):
        """Definite chain: (L, D) with D a sparse diagonal matrix, as scikit-sparse's ``L_D``."""
        return self.L, sp.diags(self.D, format="csc")

    @property
    def record(self):
        """Definite chain: the factor record (fields L, perm, xsuper, tmpsiz) as a dict, ready for
        lsweep and ltsweep."""
        if self.kind != "definite":
            raise AttributeError("ldlbox: the indefinite chain has no factor record (see lsymb)")
        return self._record.to_python()

    # ---- indefinite chain ------------------------------------------------------

    def _analyse_indefinite(self, X):
        A = self._A
        cols = np.repeat(np.arange(self.n), np.diff(A.indptr))
        ne = int(np.count_nonzero(A.indices >= cols))
        keep, jcn, status, details = _module("ldlanalyse").call(4, [_core.scalar(float(ne)), X, self._icntl])
        status = int(status.to_python().ravel()[0])
        details = details.to_python().ravel()
        if status < 0:
            raise LdlboxError("ldlanalyse", f"status {status} ({_ANALYSIS_ERRORS.get(status, 'error')})")
        if status == 0 and details.size >= 2:
            la, liw = int(details[0]), int(details[1])
        else:  # a warning: no forecast; ldlnumeric enlarges its arrays as needed
            la = liw = 2 * ne
        self._ne = ne
        self._keep = keep
        self._lsymb = _core.structure([("keep", keep), ("Jcn", jcn), ("La", _core.scalar(float(la))),
                                       ("Liw", _core.scalar(float(liw)))])
        self._forecast = self._lengths = (la, liw)
        self._enlargements = 0
        if not self._block_given:
            # keep(3n+1 .. 3n+nodes): node elimination costs, (front - 1)^2 for
            # a full node; large fronts take the larger Schur update block.
            kv = keep.to_python().ravel()
            nodes = min(int(kv[5 * self.n + 1]), self.n)
            costs = kv[3 * self.n: 3 * self.n + nodes]
            front = np.sqrt(max(costs.max() if costs.size else 0.0, 0.0)) + 1
            if front >= _LARGE_FRONT:
                icntl = list(self.options["icntl"])
                icntl[4] = _ICNTL_DEFAULT[4]
                self.options["icntl"] = tuple(icntl)
                self._icntl = to_host(np.array(icntl, dtype=np.float64))
        self._analysis_status = status
        self.perm = keep.to_python().ravel()[: self.n].astype(np.int64) - 1

    def _factor_indefinite(self, X):
        a, iw, status, extra = _module("ldlnumeric").call(4, [X, self._lsymb, self._cntl, self._icntl])
        status = int(status.to_python().ravel()[0])
        if status < 0:
            raise LdlboxError("ldlnumeric", f"status {status}")
        la, liw = a.numel, iw.numel
        enlarged = la > self._lengths[0] or liw > self._lengths[1]
        if enlarged:
            # Lengths carried to the next factorization, as the Octave object
            # carries them: half as much again as this one needed (new values
            # may delay a few more pivots), for both arrays, so that a loop
            # over new values does not enlarge a second time.
            self._enlargements += 1
            self._lengths = (-(-3 * la // 2), -(-3 * liw // 2))
            self._lsymb.set_field("La", _core.scalar(float(self._lengths[0])))
            self._lsymb.set_field("Liw", _core.scalar(float(self._lengths[1])))
        # The shared decoder (the ldlstats module; the command-line program
        # and Octave report the same figures).
        st = _module("ldlstats").call(1, [a, iw, _core.scalar(float(self.n)), self._keep])[0].to_python()
        s = {k: (v.ravel() if k in ("pivot", "pivot_position", "pair_position") else int(v.ravel()[0]))
             for k, v in st.items()}
        pivot = s["pivot"]
        # Rounding-level pivots (where a singular matrix loses its rank)
        # skipped as the Octave object skips them: a pivot at or below
        # skiptol * |A(j,j)| (2x2: the larger diagonal of the pair) leaves
        # D^-1: a 1x1 entry becomes 0, a 2x2 inverse block loses 1/pivot.
        ref = _col_max_abs(self._A)
        tol = self._skiptol * np.abs(self._A.diagonal())
        where = s["pivot_position"].astype(np.int64)
        pair = s["pair_position"].astype(np.int64)
        tiny = (where > 0) & (pair == 0) & (np.abs(pivot) <= tol)
        first = np.flatnonzero(pair > 0)
        second = np.empty_like(first)
        if first.size:
            index = {int(pp): i for i, pp in enumerate(pair) if pp < 0}
            second = np.array([index[-int(pair[v])] for v in first], dtype=np.int64)
        t2 = np.maximum(tol[first], tol[second]) if first.size else np.zeros(0)
        small = np.flatnonzero(np.abs(pivot[second]) <= t2) if first.size else []
        if tiny.any() or len(small):
            values = a.to_python().ravel().copy()
            values[where[tiny] - 1] = 0.0
            for j in small:
                v, u = first[j], second[j]
                blk = np.array([[values[where[v] - 1], values[pair[v] - 1]],
                                [values[pair[v] - 1], values[where[u] - 1]]])
                mu, Q = np.linalg.eigh(blk)
                drop = np.abs(mu) >= 1.0 / t2[j]
                B = (Q * np.where(drop, 0.0, mu)) @ Q.T
                values[where[v] - 1], values[where[u] - 1], values[pair[v] - 1] = B[0, 0], B[1, 1], B[0, 1]
                tiny[u] = True
                tiny[v] = bool(drop.all())
            a = to_host(values.reshape(-1, 1))
        self._a, self._iw = a, iw
        piv = np.where(tiny, 0.0, pivot)
        info = self._common_info()
        info.update({
            "ne": self._ne,
            "status": status,
            "analysis_status": self._analysis_status,
            "inertia": (int(np.count_nonzero(piv > 0)), int(np.count_nonzero(piv < 0)),
                        int(np.count_nonzero(piv == 0))),
            "skipped": int(np.count_nonzero(tiny)),
            "skipped_pivots": np.flatnonzero(tiny),
        })
        for k in ("pivots_1x1", "pivots_2x2", "pivots_tile", "pivots_oxo", "delayed", "largest_front",
                  "uneliminated", "blocks", "factor_reals", "factor_integers"):
            info[k] = s[k]
        info.update({
            "pivot": pivot,
            "la": int(la),
            "liw": int(liw),
            "forecast": self._forecast,
            "lengths": self._lengths,
            "enlarged": bool(enlarged),
            "enlargements": self._enlargements,
            "storage_bytes": 8 * int(la) + 8 * int(liw),
        })
        # Near-singularity: the eigenvalue of D each variable carries against
        # its column's largest magnitude in A; the floor is where the object
        # drops a pivot (CNTL(2), or skiptol times that magnitude).
        info.update(_near_singularity(np.abs(piv), ref, np.maximum(self.options["cntl"][1], _EPS * ref)))
        self.info = info

    @property
    def a(self):
        """Indefinite chain: the real factor array (ldlnumeric's first result)."""
        if self.kind != "indefinite":
            raise AttributeError("ldlbox: the definite factor is L and D")
        return self._a.to_python().ravel()

    @property
    def iw(self):
        """Indefinite chain: the integer factor array, as reals (ldlnumeric's second result)."""
        if self.kind != "indefinite":
            raise AttributeError("ldlbox: the definite factor is L and D")
        return self._iw.to_python().ravel()

    @property
    def lsymb(self):
        """Indefinite chain: the analysis record (keep, Jcn, La, Liw) as a dict."""
        if self.kind != "indefinite":
            raise AttributeError("ldlbox: the definite chain has no Lsymb (see record)")
        return self._lsymb.to_python()

    # ---- both ------------------------------------------------------------------

    @property
    def factor(self):
        """The factor: (L, D) for the definite chain, (a, iw) for the indefinite one."""
        return (self.L, self.D) if self.kind == "definite" else (self.a, self.iw)

    def P(self):
        """The pivot order (0-based), as scikit-sparse's ``Factor.P()``."""
        return self.perm

    def refactor(self, A):
        """Factorizes new values on the analysed pattern.

        ``A`` must have the pattern of the matrix given to :func:`factor`:
        the same stored entries for the indefinite chain; for the definite
        chain entries of that pattern (entries left out count as zero).  A
        new pattern needs a new :func:`factor`.  The record, the update buffer
        length and the factor array lengths are carried over, so no
        analysis runs and no array is enlarged a second time.

        >>> import numpy as np, scipy.sparse as sp, ldlbox
        >>> A = sp.csc_matrix(np.array([[4., 1], [1, 3]]))
        >>> F = ldlbox.factor(A)
        >>> F.refactor(A + sp.eye(2, format="csc"))
        >>> bool(np.allclose(F.solve([6., 5]), [1, 1]))
        True
        """
        new = _as_csc(A)
        if new.shape != self._pattern_shape or not self._pattern_fits(new):
            raise ValueError("ldlbox: A does not have the pattern that was analysed; "
                             "call ldlbox.factor for a new pattern")
        self._refactorizations += 1
        self._set_matrix(new)
        X = _core.sparse(self.n, self.n, new.indptr, new.indices, new.data)
        if self.kind == "definite":
            self._factor_definite(X)
        else:
            self._factor_indefinite(X)

    update = refactor  # QDLDL's name

    def _keys(self, A):
        cols = np.repeat(np.arange(A.shape[1], dtype=np.int64), np.diff(A.indptr))
        return cols * A.shape[0] + A.indices

    def _pattern_fits(self, A):
        if self.kind == "indefinite":
            return np.array_equal(A.indptr, self._pattern[0]) and np.array_equal(A.indices, self._pattern[1])
        return bool(np.isin(self._keys(A), self._pattern_keys, assume_unique=True).all())

    def _set_matrix(self, A):
        self._A = A
        self.n = A.shape[0]
        self._anorm = float(abs(A).sum(axis=0).max()) if A.nnz else 0.0
        if not hasattr(self, "_pattern"):
            self._pattern = (A.indptr.copy(), A.indices.copy())
            self._pattern_keys = self._keys(A)
            self._pattern_shape = A.shape

    def _solve_once(self, B):
        if B.shape[1] == 0:
            return np.zeros(B.shape)
        if self.kind == "definite":
            return _core.definite_solve(_module("lsweep"), _module("ltsweep"), self._record, self._dinv, B)
        return _core.indefinite_solve(_module("ldlsubst"), self._a, self._iw, B, _NO_ARRAY)

    def _scaled_residual(self, R, X, B):
        num = np.abs(R).max(axis=0) if R.shape[0] else np.zeros(R.shape[1])
        den = (self._anorm * np.abs(X).max(axis=0) + np.abs(B).max(axis=0)) if R.shape[0] else np.zeros(R.shape[1])
        om = np.zeros(R.shape[1])
        nz = den > 0
        om[nz] = num[nz] / den[nz]
        om[~nz & (num > 0)] = np.inf
        return om

    def solve(self, b, refine=None, return_info=False):
        """Solves A x = b.

        ``b``: 1-D (n,) or 2-D (n, k), dense or SciPy sparse (sparse b is
        solved as its dense columns).  Returns a dense array of the shape of
        b (2-D for sparse b); b is not modified.

        ``refine``: the most iterative-refinement steps (default: the
        object's ``refine`` option, 3; ``True`` = 3, ``False`` or 0 = none).
        Each column is refined against A on its own: r = b - A x,
        x = x + solve(r), a step kept only when it lowers the column's
        scaled residual ||A x - b||_inf / (||A||_1 ||x||_inf + ||b||_inf),
        and the column stops as soon as that residual no longer falls to
        half its value or is at rounding level (eps).  On a singular matrix
        (skipped or uneliminated pivots) x solves the consistent part: the
        residual is small when b lies in the range of A.

        With ``return_info=True`` returns ``(x, info)``: ``residual`` (the
        scaled residual of x), ``residual0`` (before refinement) and
        ``steps`` (refinement steps kept), each a number for 1-D b and an
        array of k for 2-D b.  The same dict is kept in ``last_solve``.

        >>> import numpy as np, scipy.sparse as sp, ldlbox
        >>> A = sp.csc_matrix(np.array([[2., 1], [1, 2]]))
        >>> F = ldlbox.factor(A)
        >>> x, info = F.solve(np.array([[3., 1], [3, 2]]), return_info=True)
        >>> np.round(x, 12).tolist(), bool(info["residual"].max() < 1e-15)
        ([[1.0, 0.0], [1.0, 1.0]], True)
        """
        steps_max = self.refine if refine is None else _steps(refine)
        if type(b) is np.ndarray and b.dtype == np.float64:  # the common case, checked cheaply
            B = b
            one_d = B.ndim == 1
            if one_d:
                B = B.reshape(-1, 1)
            elif B.ndim != 2:
                raise ValueError(f"ldlbox: b must be 1-D or 2-D, got {B.ndim} dimensions")
        elif sp.issparse(b):
            B = _csc(b).toarray()
            one_d = False
        else:
            B = _real_array(b, "right-hand side value")
            one_d = B.ndim == 1
            if B.ndim == 1:
                B = B.reshape(-1, 1)
            elif B.ndim != 2:
                raise ValueError(f"ldlbox: b must be 1-D or 2-D, got {B.ndim} dimensions")
        if B.shape[0] != self.n:
            raise ValueError(f"ldlbox: b has {B.shape[0]} rows, the matrix has order {self.n}")
        B = np.asarray(B, dtype=np.float64)
        X = self._solve_once(B)
        k = B.shape[1]
        steps = np.zeros(k, dtype=np.int64)
        om = om0 = None
        if steps_max > 0 or return_info:
            A = self._A
            R = B - A @ X
            om = self._scaled_residual(R, X, B)
            om0 = om.copy()
            active = om > _EPS
            for _ in range(steps_max):
                cols = np.flatnonzero(active)
                if cols.size == 0:
                    break
                Xn = X[:, cols] + self._solve_once(np.asfortranarray(R[:, cols]))
                Rn = B[:, cols] - A @ Xn
                omn = self._scaled_residual(Rn, Xn, B[:, cols])
                better = omn < om[cols]
                keep = cols[better]
                X[:, keep] = Xn[:, better]
                R[:, keep] = Rn[:, better]
                active[cols] = False
                active[keep] = (omn[better] < 0.5 * om[keep]) & (omn[better] > _EPS)
                om[keep] = omn[better]
                steps[keep] += 1
        if om is None:
            info = {"residual": None, "residual0": None, "steps": 0 if one_d else steps}
        elif one_d:
            info = {"residual": float(om[0]), "residual0": float(om0[0]), "steps": int(steps[0])}
        else:
            info = {"residual": om, "residual0": om0, "steps": steps}
        x = X.ravel() if one_d else X
        self.last_solve = info
        return (x, info) if return_info else x

    __call__ = solve
    solve_A = solve  # scikit-sparse's name

    def __repr__(self):
        i = self.info
        return (f"<ldlbox.Factor {self.kind} n={self.n} inertia={i['inertia']} "
                f"storage={i['storage_bytes']} bytes>")
