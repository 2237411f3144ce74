"""The eight modules as Python functions, one call each, as in Octave.

Each function takes the module's arguments (converted by
:func:`ldlbox.to_host`) and the keyword ``nargout`` (the number of results
asked for, 1 by default), and returns the results converted by
:func:`ldlbox.from_host`: one result as it is, several as a tuple.  Errors
raise :class:`ldlbox.LdlboxError` with the module's text.  ``help`` on a
module's Octave help file (toolbox/<name>.m) describes its arguments.

The definite chain by hand (the factor object does all of this):

>>> import numpy as np, scipy.sparse as sp
>>> from ldlbox import mex, _core, to_host
>>> A = sp.csc_matrix(np.array([[4., 1, 0], [1, 3, 1], [0, 1, 2]]))
>>> perm = mex.permfill(A)
>>> L, status = mex.structplan(A, perm, nargout=2)
>>> L["tmpsiz"] = _core.update_buffer_length(to_host(L))
>>> F, d, skip, raised = mex.numfactor(L, A, nargout=4)
>>> L["L"] = F
>>> b = np.array([1., 2, 3])
>>> z = mex.lsweep(L, b)
>>> x = mex.ltsweep(L, np.where(d != 0, z / np.where(d != 0, d, 1), 0))
>>> bool(np.allclose(A @ x.ravel(), b))
True
"""

from . import MODULES, call

__all__ = list(MODULES)


def _make(name):
    def f(*args, nargout=1):
        return call(name, *args, nargout=nargout)

    f.__name__ = name
    f.__qualname__ = name
    f.__doc__ = f"Calls the module {name} (see toolbox/{name}.m); nargout results."
    return f


for _name in MODULES:
    globals()[_name] = _make(_name)
del _name
