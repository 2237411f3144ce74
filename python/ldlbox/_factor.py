"""The factorization object: one pattern analysed once, factorized as often
as the values change, solved with each factor."""

import numpy as np
import scipy.sparse as sp

from . import LdlboxError, _core, _csc, _module, _real_array, to_host

__all__ = ["Factor", "factor"]

# numfactor's own defaults (used for the figures in `info`).
_DEFINITE_DEFAULTS = {"canceltol": 1e-15, "maxu": 5e5, "abstol": 1e-20}
# ldlnumeric's defaults as its entry point sets them: CNTL(1) = 1e-5,
# CNTL(2) = 0; ICNTL as mfid sets it.
_CNTL_DEFAULT = (1e-5, 0.0)
_ICNTL_DEFAULT = (6, 6, 1, 0, 5, 5, 4)
_ICNTL_NAMES = {"search_rows": 3, "block_size": 4, "nemin": 5, "solve_block": 6}

# A kept pivot within this factor of its skip floor counts as near the floor.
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


def _row_max_abs(A):
    """Largest magnitude in each row (= column, A symmetric) of a CSC matrix."""
    absA = abs(A)
    return np.asarray(absA.max(axis=0).todense()).ravel() if A.nnz else np.zeros(A.shape[0])


def factor(A, kind="definite", **options):
    """Orders, analyses and factorizes the symmetric sparse matrix ``A``.

    ``A`` is a SciPy sparse matrix (any format and index dtype; both
    triangles stored) or a dense array.  ``kind`` is ``"definite"`` for
    positive (semi)definite matrices (permfill, structplan, numfactor;
    skipped pivots for rank deficiency) or ``"indefinite"`` for symmetric
    indefinite ones (ldlanalyse, ldlnumeric).

    Options of the definite chain (numfactor's ``pars`` and ``absd``):
    ``canceltol`` (1e-15), ``maxu`` (5e5), ``abstol`` (1e-20), ``absd``
    (reference magnitude of each variable; the diagonal of A by default).

    Options of the indefinite chain: ``threshold`` (pivot threshold,
    CNTL(1), 1e-5), ``zero_pivot`` (CNTL(2), 0), ``icntl`` (all seven
    integer controls), or single controls by name: ``search_rows``
    (ICNTL(4), rows searched for a 2x2 pivot, 0 = all), ``block_size``
    (ICNTL(5)), ``nemin`` (ICNTL(6)), ``solve_block`` (ICNTL(7)).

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
    return sp.csc_matrix((np.array(c.data, dtype=np.float64), c.indices.copy(), c.indptr.copy()), shape=c.shape)


class Factor:
    """A factorization of a sparse symmetric matrix (see :func:`factor`).

    Attributes and methods, after the Python peers (scikit-sparse's
    ``Factor``, QDLDL's ``Solver``):

    * ``solve(b, refine=3)`` (also ``F(b)``): solution of A x = b for 1-D or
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
    >>> F.info["skipped_count"], F.info["inertia"]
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
            allowed = {"canceltol", "maxu", "abstol", "absd"}
        else:
            allowed = {"threshold", "zero_pivot", "icntl"} | set(_ICNTL_NAMES)
        unknown = sorted(set(opts) - allowed)
        if unknown:
            raise TypeError(f"ldlbox: unknown option(s) {', '.join(unknown)} for the {self.kind} chain "
                            f"(accepted: {', '.join(sorted(allowed))})")
        if self.kind == "definite":
            pars = {k: float(opts[k]) for k in ("canceltol", "maxu", "abstol") if k in opts}
            self._absd = None
            if "absd" in opts:
                absd = _real_array(opts["absd"], "absd value").astype(np.float64).ravel()
                if absd.size != self.n:
                    raise ValueError(f"ldlbox: absd must have {self.n} entries, got {absd.size}")
                self._absd = absd.copy()
            self._pars = pars
            self.options = dict(_DEFINITE_DEFAULTS, **pars)
            if self._absd is not None:
                self.options["absd"] = self._absd
            self._extra_args = []
            if pars or self._absd is not None:
                self._extra_args.append(to_host(pars))
                if self._absd is not None:
                    self._extra_args.append(to_host(self._absd))
        else:
            given = bool(opts)
            icntl = list(_ICNTL_DEFAULT)
            if "icntl" in opts:
                v = [int(x) for x in np.asarray(opts["icntl"]).ravel()]
                if len(v) != 7:
                    raise ValueError(f"ldlbox: icntl must have 7 entries, got {len(v)}")
                icntl = v
            for name, k in _ICNTL_NAMES.items():
                if name in opts:
                    icntl[k] = int(opts[name])
            cntl = [float(opts.get("threshold", _CNTL_DEFAULT[0])), float(opts.get("zero_pivot", _CNTL_DEFAULT[1]))]
            self.options = {"cntl": tuple(cntl), "icntl": tuple(icntl)}
            # Without options the modules run with their own defaults, as a
            # two-argument call from Octave does.
            self._icntl = to_host(np.array(icntl, dtype=np.float64)) if given else None
            self._cntl = to_host(np.array(cntl, dtype=np.float64)) if given else None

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
        self._L = None
        skip = skip.to_python()
        raised = raised.to_python()
        perm = self.perm
        sk_rows = np.sort(skip.indices)
        ra_order = np.argsort(raised.indices)
        ra_rows = raised.indices[ra_order]
        ra_amounts = raised.data[ra_order]
        if self._absd is not None:
            ref = self._absd[perm]
        else:
            ref = self._A.diagonal()[perm]
        o = self.options
        floor = np.maximum(o["canceltol"] * ref, o["abstol"]) if o["abstol"] > 0 else o["canceltol"] * ref
        kept = self.D != 0
        with np.errstate(divide="ignore", invalid="ignore"):
            rel = self.D[kept] / ref[kept]
        rel = rel[np.isfinite(rel)]
        near = int(np.count_nonzero(kept & (self.D <= NEAR_FLOOR_FACTOR * floor)))
        positive = int(np.count_nonzero(self.D > 0))
        negative = int(np.count_nonzero(self.D < 0))
        info = {
            "kind": "definite",
            "n": self.n,
            "nnz_A": int(self._A.nnz),
            "inertia": (positive, negative, self.n - positive - negative),
            "pivots_1x1": positive + negative,
            "skipped": perm[sk_rows],
            "skipped_count": int(sk_rows.size),
            "skipped_pivots": sk_rows,
            "raised": perm[ra_rows],
            "raised_count": int(ra_rows.size),
            "raised_amounts": ra_amounts,
            "min_relative_pivot": float(rel.min()) if rel.size else float("nan"),
            "near_floor": near,
            "near_floor_factor": NEAR_FLOOR_FACTOR,
        }
        info.update(self._symbolic)
        info["storage_bytes"] = 12 * info["nnz_L"] + 8 * self.n
        self.info = info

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
        args = [_core.scalar(float(ne)), X]
        if self._icntl is not None:
            args.append(self._icntl)
        keep, jcn, status, details = _module("ldlanalyse").call(4, args)
        status = int(status.to_python().ravel()[0])
        details = details.to_python().ravel()
        if status < 0:
            raise LdlboxError("ldlanalyse", f"status {status} ({_ANALYSIS_ERRORS.get(status, 'error')})")
        if status == 0 and details.size >= 2:
            la, liw = int(details[0]), int(details[1])
        else:  # a warning: no forecast; ldlnumeric enlarges its arrays as needed
            la = liw = 2 * ne + 16
        self._ne = ne
        self._keep = keep
        self._lsymb = _core.structure([("keep", keep), ("Jcn", jcn), ("La", _core.scalar(float(la))),
                                       ("Liw", _core.scalar(float(liw)))])
        self._forecast = (la, liw)
        self._analysis_status = status
        self.perm = keep.to_python().ravel()[: self.n].astype(np.int64) - 1

    def _factor_indefinite(self, X):
        args = [X, self._lsymb]
        if self._icntl is not None:
            args += [self._cntl, self._icntl]
        a, iw, status, extra = _module("ldlnumeric").call(4, args)
        status = int(status.to_python().ravel()[0])
        if status < 0:
            raise LdlboxError("ldlnumeric", f"status {status}")
        la, liw = a.numel, iw.numel
        enlarged = la > self._forecast[0] or liw > self._forecast[1]
        # Lengths carried to the next factorization: no second enlargement.
        self._lsymb.set_field("La", _core.scalar(float(la)))
        self._lsymb.set_field("Liw", _core.scalar(float(liw)))
        self._forecast = (la, liw)
        self._a, self._iw = a, iw
        # The shared decoder (the ldlstats module; the command-line program
        # and Octave report the same figures).
        st = _module("ldlstats").call(1, [a, iw, _core.scalar(float(self.n)), self._keep])[0].to_python()
        s = {k: (v.ravel() if k == "pivot" else int(v.ravel()[0])) for k, v in st.items()}
        pivot = s["pivot"]
        # Near-singularity: each eliminated variable's eigenvalue of D against
        # the largest magnitude in its row of A, and how many lie within
        # NEAR_FLOOR_FACTOR of the level where a pivot is lost (the zero
        # pivot tolerance CNTL(2), or rounding of the row's magnitude).
        ref = _row_max_abs(self._A)
        alive = pivot != 0
        with np.errstate(divide="ignore", invalid="ignore"):
            rel = np.abs(pivot[alive]) / ref[alive]
        rel = rel[np.isfinite(rel)]
        level = np.maximum(self.options["cntl"][1], np.finfo(np.float64).eps * ref)
        near = int(np.count_nonzero(alive & (np.abs(pivot) <= NEAR_FLOOR_FACTOR * level)))
        info = {
            "kind": "indefinite",
            "n": self.n,
            "nnz_A": int(self._A.nnz),
            "ne": self._ne,
            "status": status,
            "analysis_status": self._analysis_status,
            "inertia": (s["positive"], s["negative"], s["uneliminated"]),
            "pivots_1x1": s["pivots_1x1"],
            "pivots_2x2": s["pivots_2x2"],
            "pivots_tile": s["pivots_tile"],
            "pivots_oxo": s["pivots_oxo"],
            "uneliminated": s["uneliminated"],
            "delayed": s["delayed"],
            "largest_front": s["largest_front"],
            "blocks": s["blocks"],
            "factor_reals": s["factor_reals"],
            "factor_integers": s["factor_integers"],
            "pivot": pivot,
            "min_relative_pivot": float(rel.min()) if rel.size else float("nan"),
            "near_floor": near,
            "near_floor_factor": NEAR_FLOOR_FACTOR,
            "la": int(la),
            "liw": int(liw),
            "enlarged": bool(enlarged),
            "storage_bytes": 8 * int(la) + 8 * int(liw),
        }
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

        ``A`` must have exactly the pattern of the matrix given to
        :func:`factor` (its stored entries, explicit zeros included); a new
        pattern needs a new :func:`factor`.  The record, the update buffer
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
        old = self._A
        if (new.shape != old.shape or not np.array_equal(new.indptr, old.indptr)
                or not np.array_equal(new.indices, old.indices)):
            raise ValueError("ldlbox: refactor needs the pattern that was analysed (same stored entries); "
                             "call ldlbox.factor for a new pattern")
        self._set_matrix(new)
        X = _core.sparse(self.n, self.n, new.indptr, new.indices, new.data)
        if self.kind == "definite":
            self._factor_definite(X)
        else:
            self._factor_indefinite(X)

    update = refactor  # QDLDL's name

    def _solve_once(self, B):
        if self.kind == "definite":
            return _core.definite_solve(_module("lsweep"), _module("ltsweep"), self._record, self.D, B)
        return _core.indefinite_solve(_module("ldlsubst"), self._a, self._iw, B,
                                      self._icntl if self._icntl is not None else _core.HostArray())

    def _set_matrix(self, A):
        self._A = A
        self.n = A.shape[0]
        self._anorm = float(abs(A).sum(axis=0).max()) if A.nnz else 0.0

    def _scaled_residual(self, X, B):
        R = B - self._A @ X
        rn = np.abs(R).max(axis=0) if R.size else np.zeros(R.shape[1])
        xn = np.abs(X).max(axis=0) if X.size else np.zeros(X.shape[1])
        bn = np.abs(B).max(axis=0) if B.size else np.zeros(B.shape[1])
        den = self._anorm * xn + bn
        with np.errstate(divide="ignore", invalid="ignore"):
            res = np.where(den > 0, rn / np.where(den > 0, den, 1), rn)
        return res, R


    def solve(self, b, refine=REFINE_STEPS, return_info=False):
        """Solves A x = b.

        ``b``: 1-D (n,) or 2-D (n, k), dense or SciPy sparse (sparse b is
        solved as its dense columns).  Returns a dense array of the shape of
        b (2-D for sparse b); b is not modified.

        ``refine``: iterative refinement against A, at most this many steps
        (``True`` = 3, ``False`` or 0 = none).  A step solves for the
        correction from the residual b - A x; it is kept where it lowers the
        scaled residual ||A x - b||_inf / (||A||_1 ||x||_inf + ||b||_inf),
        and refinement stops as soon as that residual no longer falls to
        half its value, or is at rounding level.

        With ``return_info=True`` returns ``(x, info)``, info holding
        ``residual`` (the largest scaled residual over the columns after
        refinement), ``residual_initial`` (before it) and ``steps``; the
        same dict is kept in ``last_solve``.

        >>> import numpy as np, scipy.sparse as sp, ldlbox
        >>> A = sp.csc_matrix(np.array([[2., 1], [1, 2]]))
        >>> F = ldlbox.factor(A)
        >>> x, info = F.solve(np.array([[3., 1], [3, 2]]), return_info=True)
        >>> np.round(x, 12).tolist(), info["residual"] < 1e-15
        ([[1.0, 0.0], [1.0, 1.0]], True)
        """
        if refine is True:
            refine = REFINE_STEPS
        steps_max = int(refine) if refine else 0
        if steps_max < 0:
            raise ValueError("ldlbox: refine must be a number of steps >= 0")
        if sp.issparse(b):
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
        steps = 0
        res0 = res = None
        if steps_max > 0 or return_info:
            res, R = self._scaled_residual(X, B)
            res0 = res.copy()
            eps = np.finfo(np.float64).eps
            while steps < steps_max and res.size and res.max() > eps:
                Xn = X + self._solve_once(R)
                resn, Rn = self._scaled_residual(Xn, B)
                better = resn < res
                if not better.any():
                    break
                X[:, better] = Xn[:, better]
                R[:, better] = Rn[:, better]
                halved = (resn < 0.5 * res).any()
                res = np.where(better, resn, res)
                steps += 1
                if not halved:
                    break
        info = {
            "residual": float(res.max()) if res is not None and res.size else (0.0 if res is not None else None),
            "residual_initial": float(res0.max()) if res0 is not None and res0.size else None,
            "steps": steps,
        }
        self.last_solve = info
        x = X.ravel() if one_d else X
        return (x, info) if return_info else x

    __call__ = solve

    def __repr__(self):
        i = self.info
        return (f"<ldlbox.Factor {self.kind} n={self.n} inertia={i['inertia']} "
                f"storage={i['storage_bytes']} bytes>")
