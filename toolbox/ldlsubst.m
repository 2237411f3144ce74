% LDLSUBST  Solve A*x = b with the symmetric indefinite factors of LDLNUMERIC.
%
%   x = ldlsubst(a, iw, b)
%   x = ldlsubst(a, iw, b, ICNTL)
%   X = ldlsubst(a, iw, B)          k right-hand sides, B of size n x k
%
%   Uses the factorization P*A*P' = L*D*L' that LDLNUMERIC stored in its two
%   factor arrays (D block diagonal with 1x1, full 2x2, tile and oxo 2x2
%   pivots) to solve A*x = b: a forward pass with L, then D^-1 and a
%   backward pass with L', for each column of B in turn.  Blocks with more
%   than ICNTL(7) pivots (pairs, for tile and oxo blocks) are solved with
%   dense BLAS kernels on a gathered copy, smaller ones with plain loops;
%   both give the same solution up to rounding.
%
%   Arguments
%     a      the real factor array, output 1 of LDLNUMERIC (unchanged)
%     iw     the integer factor array, output 2 of LDLNUMERIC (unchanged)
%     b      right-hand sides, dense or sparse: an n x k matrix (n the
%            order of A, k >= 0 columns, each solved) or a 1 x n row (one
%            right-hand side; so for a matrix of order 1, solve k
%            right-hand sides one call each).
%     ICNTL  optional, 7 integer controls (1 x 7 or 7 x 1, truncated toward
%            zero); only ICNTL(7) is used (default 4): the size above
%            which a block goes through BLAS.  ICNTL(7) <= 0 sends every
%            block through BLAS, a value at least as large as every block
%            none.
%
%   Output
%     x      dense n x k solution, column j solving A*x(:,j) = b(:,j), each
%            column exactly as a solve of that column alone gives it.  If
%            the factorization eliminated nothing (iw(2) = 0) x = b; a
%            sparse column with no entries gives a zero column.
%
%   Errors
%     "ldlsubst requires at least 3 input arguments"
%     "ldlsubst requires 1 output arguments"
%     "ldlsubst: ICNTL requires 7 parameters"
%     "ldlsubst: ICNTL must be a dense real double array"
%     "ldlsubst: a must be a dense real double array"
%     "ldlsubst: iw must be a dense real double array"
%     "ldlsubst: b must be a real double array"
%     "ldlsubst: b has more entries than the BLAS integer can index"
%     "ldlsubst: b is not a valid sparse array"   corrupt, or a row
%                                                repeated in a column
%   The factor records in iw are checked against the lengths of a, iw and
%   b before anything is solved; arrays that are not the unchanged outputs
%   of one factorization, or a b shorter than the factored order, give
%     "ldlsubst: iw is too short to hold the factor header"
%     "ldlsubst: iw(1..3) are not a valid factor header for a"
%     "ldlsubst: iw has more blocks than b has entries"
%     "ldlsubst: a block record runs past the end of iw"
%     "ldlsubst: iw holds an invalid block descriptor"
%     "ldlsubst: a block of iw has more variables than b has entries"
%     "ldlsubst: iw holds a variable index outside 1..n, n the length of b"
%     "ldlsubst: iw holds pivot signs that do not form 2x2 pivots"
%     "ldlsubst: iw repeats a variable or lists one after its elimination"
%     "ldlsubst: the block lengths of iw do not add up to iw(1)-1"
%     "ldlsubst: iw(2) does not match the number of full 2x2 pivots"
%   A b with more rows than the factored order cannot be told apart from a
%   matrix whose last variables were never eliminated: its extra rows are
%   passed through.
%
%   Example
%     H = sparse([4 1 0; 1 3 1; 0 1 2]);  B = sparse([1 1 0; 0 1 1]);
%     A = [H B'; B sparse(2, 2)];          % KKT matrix, zero (2,2) block
%     ne = nnz(tril(A));
%     [keep, jcn, status, info] = ldlanalyse(ne, A);
%     Lsymb = struct('keep', keep, 'Jcn', jcn, 'La', info(1), 'Liw', info(2));
%     [fa, fiw] = ldlnumeric(A, Lsymb);
%     b = A * (1:5)';
%     x = ldlsubst(fa, fiw, b)              % (1:5)' up to rounding
%
%   See also LDLANALYSE, LDLNUMERIC, LDLBOX_DEMO_INDEFINITE.
