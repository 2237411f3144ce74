% LDLNUMERIC  Numeric factorization of a sparse symmetric indefinite matrix.
%
%   [a, iw, status, extra] = ldlnumeric(A, Lsymb)
%   [a, iw, status, extra] = ldlnumeric(A, Lsymb, CNTL)
%   [a, iw, status, extra] = ldlnumeric(A, Lsymb, CNTL, ICNTL)
%
%   Factorizes P*A*P' = L*D*L' (L unit lower triangular, D block diagonal
%   with 1x1, full 2x2 and structured 2x2 "tile" and "oxo" pivots) with
%   threshold pivoting, on the analysis of LDLANALYSE.  Only the entries of
%   A on or below the diagonal are read, in the order LDLANALYSE read them.
%
%   Arguments
%     A      square sparse matrix (the one LDLANALYSE analysed)
%     Lsymb  structure with fields keep and Jcn (outputs 1 and 2 of
%            LDLANALYSE) and La, Liw (initial lengths of the real and
%            integer factor arrays, e.g. the forecasts of LDLANALYSE; see
%            LDLSYMB)
%     CNTL   optional, 2 values: pivot threshold (default 1e-5 here; used
%            clamped to [0, 0.5]) and the magnitude at or below which a
%            pivot column counts as zero (default 0)
%     ICNTL  optional, 7 values (defaults 6 6 1 0 5 5 4); ICNTL(5), the
%            block size of the Schur update, must be at least 1
%
%   Outputs
%     a      real factor array, a column of la reals
%     iw     integer factor array, a column of liw integers (as reals)
%     status 0 on success; 4 when variables were left uneliminated (the
%            matrix is singular: their pivot columns were all zero); -1
%            (bad order) or -2 (no entries) from the factorization
%     extra  with status 4 the number of uneliminated variables, else empty
%   la and liw are the lengths after any enlargement: when La or Liw is too
%   small the factorization stops where it ran out of room, the array is
%   enlarged and the factorization goes on from there (no work is
%   repeated).  After an enlargement a and iw come back at the lengths this
%   factorization needed; without one they keep the lengths La and Liw.
%   Pass the returned a and iw (not the old lengths) to LDLSUBST.
%
%   Refactorizing the same pattern (an interior-point method, a Newton
%   loop): hand the lengths of the last returned arrays to the next call,
%     Lsymb.La = numel(a);  Lsymb.Liw = numel(iw);
%   then a factorization with new values and the same pivot sequence runs
%   in a single pass without enlarging (more delayed pivots may still need
%   more room, which the call then adds as above).
%
%   Errors: "ldlnumeric requires at least 2 input arguments", "ldlnumeric
%   requires at least 2 output arguments", "ldlnumeric returns at most 4
%   output arguments", "ldlnumeric:  A must be sparse", "ldlnumeric:  A
%   must be square", "ldlnumeric: 2nd input should be a structure.",
%   "ldlnumeric: 2nd input should be a 1-by-1 structure.", "Missing field
%   Lsymb.keep" (likewise Jcn, La, Liw), "ldlnumeric: Lsymb.La must be a
%   real scalar" (likewise Liw), "ldlnumeric: CNTL requires 2 parameters",
%   "ldlnumeric: CNTL must not hold NaN", "ldlnumeric: CNTL(2) must not be
%   negative", "ldlnumeric: ICNTL requires 7
%   parameters", "ldlnumeric: ICNTL(5) (block size) must be at least 1",
%   "ldlnumeric:  A must be real", "ldlnumeric:  A has an invalid sparse
%   structure", and refusals of an Lsymb that does not belong to A:
%   "ldlnumeric: the number of entries of A on or below the diagonal
%   differs from the length of Lsymb.Jcn" (an analysis given more entries
%   than A holds, status 1, is accepted: the extra ones are those it
%   ignored), "ldlnumeric: Lsymb.keep must have 5n+ne+2 entries (n the
%   order of A, ne the length of Lsymb.Jcn)", "ldlnumeric: Lsymb.keep and
%   Lsymb.Jcn are not a valid analysis of A", "ldlnumeric: A does not have
%   the pattern Lsymb was analysed for" (an entry moved, rows stored in
%   another order, or a record altered).
%
%   Example
%     A = sparse([4 1 0; 1 -3 2; 0 2 0]);
%     [keep, jcn, st, det] = ldlanalyse(nnz(tril(A)), A);
%     Lsymb = ldlsymb(keep, jcn, st, det);
%     [a, iw, status] = ldlnumeric(A, Lsymb);
%     x = ldlsubst(a, iw, [1; 2; 3]);
%     Lsymb.La = numel(a);  Lsymb.Liw = numel(iw);   % for the next call
%     [a, iw] = ldlnumeric(2 * A, Lsymb);
%
%   See also LDLANALYSE, LDLSYMB, LDLSUBST.
