% LTSWEEP  Backward block solve with a unit lower supernodal factor.
%
%   x = ltsweep(L, b)
%   w = ltsweep(L, b, y)
%
%   Solves L.L' * w = b for the unit lower triangular factor of a factor
%   record, as NUMFACTOR returns it, with b in the permuted order of the
%   record (as LSWEEP leaves its results).  For dense b the solution is
%   moved back to the original order: x(L.perm(i), :) = w(i, :).  For
%   sparse b it stays in the permuted order.  The stored diagonal of L.L is
%   never read (every diagonal entry counts as 1).
%
%   Arguments
%     L   factor record: structure with the fields perm (1-based ordering,
%         n numbers), L (sparse n x n unit lower factor in the supernodal
%         layout of STRUCTPLAN) and xsuper (first column of each supernode,
%         then n+1)
%     b   n x m right-hand sides in the permuted order, dense or sparse
%     y   required when b is sparse: sparse n x m whose pattern lists, per
%         column, the rows where w may be nonzero: every row of b's
%         nonzeros, every row the backward solve reaches from them, and
%         with any column of a supernode all earlier columns of that
%         supernode.  Only the pattern is read.
%
%   Output
%     x   dense b: dense n x m in the original order, L.L' * x(L.perm, k) = b(:, k)
%     w   sparse b: sparse n x m with exactly the pattern of y and the
%         solution at its rows, in the permuted order
%
%   Errors, in the order they are checked
%     "ltsweep requires more input arguments."
%     "ltsweep generates only 1 output argument."
%     "Parameter `L' should be a structure."
%     "Parameter `L' should be a 1-by-1 structure."
%     "Missing field L.perm."            (n = numel(L.perm))
%     "Missing field L.L."
%     "Size L.L mismatch."
%     "L.L should be sparse."
%     "Missing field L.xsuper."
%     "Size L.xsuper mismatch."          (more than n+1 entries)
%     "Size mismatch b."
%     "ltsweep requires more inputs in case of sparse b."
%     "Size mismatch y."
%     "y should be sparse."
%   then the checks that keep the solve inside its arrays:
%     "Sizes exceed 32-bit kernel indices."
%     "L.perm should be a full double vector."
%     "L.xsuper should be a full double vector."
%     "L.perm should be a permutation of 1..n."   (values truncated)
%     "L.xsuper should start at 1, increase strictly and end at n+1."
%     "L.L is not a valid sparse matrix."
%     "L.L must list each column's diagonal first and its rows in ascending order."
%     "L.L does not match the supernodes of L.xsuper."
%     "L.L should be real."
%     "b should be a double matrix."
%     "b should be real."
%     "b is not a valid sparse matrix."   (corrupt, or a row repeated
%                                          in a column)
%     "y is not a valid sparse matrix."
%     "y should list ascending rows in every column."
%     "y should list, before any column of a supernode, all earlier columns of that supernode."
%     "y should list the row of every nonzero of b."
%
%   Example
%     k = 30;  e = ones(k, 1);  T = spdiags([-e 2*e -e], -1:1, k, k);
%     A = kron(speye(k), T) + kron(T, speye(k));  n = size(A, 1);
%     R = structplan(A, permfill(A));  R.tmpsiz = ldltmpsiz(R);
%     [R.L, d] = numfactor(R, A);        % the numeric factor goes into R.L
%     dinv = zeros(n, 1);
%     dinv(d ~= 0) = 1 ./ d(d ~= 0);     % D^-1 = 0 at skipped pivots (d = 0)
%     x = ltsweep(R, lsweep(R, ones(n, 1)) .* dinv);
%     norm(A*x - ones(n, 1), inf)
%
%   See also LSWEEP, NUMFACTOR, STRUCTPLAN.
