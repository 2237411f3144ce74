% STRUCTPLAN  Supernodal symbolic Cholesky factorization.
%
%   L = structplan(X, perm)
%   [L, status] = structplan(X, perm)
%
%   Computes, from the sparsity pattern of the square sparse symmetric
%   matrix X and a fill-reducing ordering perm (for instance PERMFILL(X)),
%   the pattern of the Cholesky factor of X(perm, perm), a refined ordering
%   with the same fill, and the partition of the factor's columns into
%   supernodes.  Only the pattern of X is read; its values, a complex part
%   and any further argument are ignored.
%
%   Arguments
%     X     sparse n x n matrix, structurally symmetric (both triangles
%           stored), no repeated entries
%     perm  n numbers in any shape: perm(k) is the row and column of X
%           placed k-th; each value is truncated toward zero, and the
%           result must be a permutation of 1..n
%
%   Outputs
%     L       factor record, a 1 x 1 structure with the fields, in order:
%               L.L       sparse n x n pattern of the lower-triangular factor
%                         of X(L.perm, L.perm), every value 1.  Each column
%                         lists its diagonal first, then its other rows in
%                         increasing order; the columns of a supernode form
%                         a dense trapezoid.
%               L.perm    n x 1 refined ordering (a postorder of the
%                         elimination tree with the same fill as perm);
%                         equal to perm when X has no off-diagonal entry
%               L.xsuper  (nsuper+1) x 1 first column of each supernode,
%                         then n+1
%             The numeric factorization NUMFACTOR also needs the field
%             tmpsiz, which the caller adds (see LDLTMPSIZ).
%     status  0 on success; -1 or -2 if the structure computation failed
%             (the three fields are then empty).  Both outputs are always
%             produced.
%
%   Errors
%     "structplan requires more input arguments"   fewer than 2 arguments
%     "structplan produces less output arguments"  more than 2 outputs
%     "X must be square"
%     "X must be sparse"
%     "perm size mismatch"                         numel(perm) ~= n
%     "perm must be a double array"
%     "perm must be real"                          complex perm
%     "perm has an invalid sparse structure"       corrupt sparse perm
%     "X has an invalid sparse structure"
%     "X is too large for 32-bit indices"
%     "X must be structurally symmetric with no repeated entries."
%     "perm must be a permutation of 1..n"
%     "L has too many entries for 32-bit indices"  nnz of the factor
%                                                  exceeds 2^31-1
%
%   Example
%     A = gallery('poisson', 10);
%     Lsym = structplan(A, permfill(A));
%     nnz(Lsym.L)                       % equals sum(symbfact(A(Lsym.perm, Lsym.perm)))
%     Lsym.tmpsiz = ldltmpsiz(Lsym);
%     [L, d] = numfactor(Lsym, A);
%
%   See also PERMFILL, NUMFACTOR, LDLTMPSIZ, LSWEEP, LTSWEEP.
