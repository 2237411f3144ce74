% LDLSTATS  What an indefinite factorization of LDLNUMERIC holds.
%
%   S = ldlstats(a, iw, n)
%   S = ldlstats(a, iw, n, keep)
%
%   Decodes the two factor arrays of LDLNUMERIC (P*A*P' = L*D*L', D block
%   diagonal) and returns the pivots by kind, the inertia, the variables
%   left uneliminated, the delayed pivots, the largest front, the factor
%   storage, and the eigenvalue of D that each variable carries.  The
%   command-line program (ldlbox solve --indefinite) prints the same
%   figures from the same decoder.  LDLBOX_INFO reports them for a
%   factorization object, with the near-singularity figures on top.
%
%   Arguments
%     a     the real factor array, output 1 of LDLNUMERIC (unchanged)
%     iw    the integer factor array, output 2 of LDLNUMERIC (unchanged)
%     n     the order of the factored matrix
%     keep  optional: the analysis record, output 1 of LDLANALYSE (the
%           field keep of Lsymb); only needed for S.delayed
%
%   Output: a structure of doubles
%     blocks           factor blocks stored (one or two per tree node)
%     pivots_1x1       1x1 pivots
%     pivots_2x2       full 2x2 pivots
%     pivots_tile      tile pivots (2x2 with one zero diagonal entry)
%     pivots_oxo       oxo pivots (2x2 with two zero diagonal entries)
%     eliminated       variables eliminated (a 2x2 pivot counts two)
%     uneliminated     n - eliminated: variables whose pivot columns were
%                      zero (status 4 of LDLNUMERIC)
%     positive         inertia of D, hence of A: positive eigenvalues
%     negative         negative eigenvalues (uneliminated ones count zero)
%     largest_front    most variables of one factor block
%     delayed          pivots eliminated at a later tree node than the
%                      analysis planned (a lower bound; 0 without keep)
%     factor_reals     reals of a holding the factors
%     factor_integers  integers of iw holding the block records
%     pivot            n x 1, in the original numbering: for a 1x1 pivot
%                      its value d; for a 2x2 pivot its two eigenvalues,
%                      the larger in magnitude on the first variable of the
%                      pair; 0 for an uneliminated variable.  So
%                      prod(S.pivot) = det(A) when nothing is uneliminated,
%                      and the signs of S.pivot give the inertia.
%
%   Errors
%     "ldlstats requires at least 3 input arguments"
%     "ldlstats accepts at most 4 input arguments"
%     "ldlstats produces 1 output argument"
%     "ldlstats: a must be a dense real double array"   (likewise iw, keep)
%     "ldlstats: n must be a real scalar"
%     "ldlstats: n must be a non-negative integer"
%     "ldlstats: keep must have 5n+ne+2 entries (n the order, ne >= 1)"
%   and, for arrays that are not the unchanged outputs of one factorization
%   of order n, the refusals LDLSUBST makes, for example
%     "ldlstats: iw(1..3) are not a valid factor header for a"
%     "ldlstats: iw holds a variable index outside 1..n"
%
%   Example
%     H = sparse([4 1 0; 1 3 1; 0 1 2]);  B = sparse([1 1 0; 0 1 1]);
%     K = [H B'; B sparse(2, 2)];              % KKT matrix: 3 positive, 2 negative
%     [keep, jcn, st, info] = ldlanalyse(nnz(tril(K)), K);
%     [a, iw] = ldlnumeric(K, ldlsymb(keep, jcn, st, info));
%     S = ldlstats(a, iw, 5, keep);
%     [S.positive S.negative S.uneliminated]   % [3 2 0]
%     prod(S.pivot) - det(full(K))             % zero up to rounding
%
%   See also LDLNUMERIC, LDLANALYSE, LDLBOX_INFO.
