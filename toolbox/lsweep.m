% LSWEEP  Forward block solve with a unit lower supernodal factor.
%
%   z = lsweep(L, b)
%   z = lsweep(L, b, y)
%
%   Solves L.L * z = b(L.perm, :) for the unit lower triangular factor of a
%   factor record, as NUMFACTOR returns it.  The result is in the permuted
%   order of the record.  The stored diagonal of L.L is never read (every
%   diagonal entry counts as 1), and the diagonal d of NUMFACTOR is not an
%   input: apply D^-1 between LSWEEP and LTSWEEP.
%
%   Arguments
%     L   factor record: structure with the fields
%           perm    the ordering, 1-based (n numbers)
%           L       sparse n x n unit lower factor in the supernodal layout
%                   of STRUCTPLAN (diagonal first in every column, rows
%                   ascending, each supernode a dense trapezoid)
%           xsuper  first column of each supernode, then n+1
%     b   n x m right-hand sides in the original order, dense or sparse
%     y   required when b is sparse: sparse n x m whose pattern lists, per
%         column and in the permuted order, the rows where z may be
%         nonzero: the permuted rows of b's nonzeros and every row the
%         solve reaches from them (with any column of a supernode, all
%         later columns of that supernode).  Only the pattern is read.
%         Nonzeros of b whose permuted row y does not list are ignored.
%
%   Output
%     z   dense b: dense n x m, L.L * z(:,k) = b(L.perm, k)
%         sparse b: sparse n x m with exactly the pattern of y and the
%         solution at its rows (possibly 0 there)
%
%   Errors, in the order they are checked
%     "lsweep requires more input arguments."
%     "lsweep generates only 1 output argument."
%     "Parameter `L' should be a structure."
%     "Parameter `L' should be a 1-by-1 structure."
%     "Missing field L.perm."            (n = numel(L.perm))
%     "Missing field L.L."
%     "Size L.L mismatch."
%     "L.L should be sparse."
%     "Missing field L.xsuper."
%     "Size L.xsuper mismatch."          (more than n+1 entries)
%     "Size mismatch b."
%     "lsweep requires more inputs in case of sparse b."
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
%     "y should list, after any column of a supernode, all later columns of that supernode."
%
%   Example
%     k = 30;  e = ones(k, 1);  T = spdiags([-e 2*e -e], -1:1, k, k);
%     A = kron(speye(k), T) + kron(T, speye(k));  n = size(A, 1);
%     R = structplan(A, permfill(A));  R.tmpsiz = ldltmpsiz(R);
%     [R.L, d] = numfactor(R, A);        % the numeric factor goes into R.L
%     dinv = zeros(n, 1);
%     dinv(d ~= 0) = 1 ./ d(d ~= 0);     % D^-1 = 0 at skipped pivots (d = 0)
%     b = ones(n, 1);
%     z = lsweep(R, b);                  % L z = b(perm)
%     x = ltsweep(R, z .* dinv);         % L' w = D^-1 z, x(perm) = w
%     norm(A*x - b, inf)
%
%   See also LTSWEEP, NUMFACTOR, STRUCTPLAN.
