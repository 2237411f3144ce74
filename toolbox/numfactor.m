% NUMFACTOR  Supernodal block LDL' factorization with cancellation control.
%
%   [L, d, skip, raise] = numfactor(Lsym, P)
%   [L, d, skip, raise] = numfactor(Lsym, P, pars)
%   [L, d, skip, raise] = numfactor(Lsym, P, pars, absd)
%
%   Factors the symmetric positive (semi)definite sparse matrix P, permuted
%   as P(perm, perm), into L*diag(d)*L' on the supernodal pattern computed
%   by STRUCTPLAN.  No square roots are taken.  A pivot that is not larger
%   than its floor, max(canceltol*ref, abstol) with ref the reference
%   magnitude of its column, is skipped: its d is 0 and the column takes no
%   part in the rest of the elimination.  An accepted pivot below
%   max(diag(P))/maxu^2 is raised, where needed, to the smallest value that
%   keeps every multiplier of its column at most maxu in magnitude.
%
%   Arguments
%     Lsym  record returned by STRUCTPLAN with the field tmpsiz added:
%             Lsym.L       sparse n x n factor pattern (values not read)
%             Lsym.perm    the ordering, 1-based
%             Lsym.xsuper  first column of each supernode, then n+1
%             Lsym.tmpsiz  length of the update buffer; LDLTMPSIZ(Lsym)
%                          gives the exact requirement (<= 0 acts as 1)
%     P     sparse symmetric n x n matrix, both triangles stored
%     pars  optional structure with optional fields
%             canceltol  relative skip tolerance        (default 1e-15)
%             maxu       bound on the multipliers       (default 5e5)
%             abstol     absolute floor; <= 0 means 0   (default 1e-20)
%             delay      1 selects the delayed mode     (default 0)
%     absd  optional (only with pars): n reference magnitudes in the
%           original order; by default the diagonal of P(perm, perm)
%
%   Outputs
%     L      sparse unit lower factor on the pattern of Lsym.L
%     d      n x 1 diagonal of D, 0 at skipped pivots
%     skip   sparse n x 1: one entry per skipped pivot (row = its index in
%            the permuted order).  Ordinary mode: the value is the reduced
%            pivot that failed the test and the column of L is a unit
%            column.  Delayed mode: the value is 1 and the column of L keeps
%            its reduced, undivided values.
%     raise  sparse n x 1: one entry per raised pivot, the amount added
%
%   Errors (besides argument-count, size and field messages)
%     "Insufficient workspace in pnumfactor"   Lsym.tmpsiz too small
%     "Parameter `L' should be a 1-by-1 structure."   (likewise `pars')
%     "L.tmpsiz should be a real scalar."   (likewise pars.canceltol,
%                                            pars.maxu, pars.abstol,
%                                            pars.delay: empty, cell, ...)
%     "pars.maxu should be a positive number."   maxu <= 0 or NaN
%     "pars.canceltol should be a number, not NaN."   (likewise delay)
%     "P should be real."                    complex P
%     "P is not a valid sparse matrix."      corrupt P
%     "P must be symmetric, with both triangles stored and no entry
%      repeated."                            e.g. tril(P), or mirrored
%                                            values that differ by more
%                                            than rounding
%     "P has entries outside the pattern of L.L."   P is not the matrix
%                                            the record was made for
%     "L.perm should be a permutation of 1..n."
%     "L.xsuper should start at 1, increase strictly and end at n+1."
%     "L.L must list each column's diagonal first and its rows in ascending order."
%     "L.L does not match the supernodes of L.xsuper."
%     "L.L row lists are not nested as in a supernodal factor."
%
%   Example
%     A = gallery('poisson', 28);           % 2-D Laplacian, n = 784
%     Lsym = structplan(A, permfill(A));
%     Lsym.tmpsiz = ldltmpsiz(Lsym);        % the record field numfactor needs
%     [L, d, skip] = numfactor(Lsym, A);
%     p = Lsym.perm;
%     norm(L*diag(d)*L' - A(p, p), 1)       % of the order of eps*norm(A, 1)
%     Lsym.L = L;                           % the numeric factor into the record:
%     dinv = zeros(size(d));                % the sweeps read it from there
%     dinv(d ~= 0) = 1 ./ d(d ~= 0);        % D^-1 = 0 at skipped pivots
%     x = ltsweep(Lsym, lsweep(Lsym, ones(784, 1)) .* dinv);
%     norm(A*x - ones(784, 1), inf)         % near eps
%
%   See also STRUCTPLAN, LDLTMPSIZ, LSWEEP, LTSWEEP.
