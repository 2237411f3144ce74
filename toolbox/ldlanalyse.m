% LDLANALYSE  Analyse the pattern of a sparse symmetric indefinite matrix.
%
%   [keep, jcn, status, details] = ldlanalyse(ne, A)
%   [keep, jcn, status, details] = ldlanalyse(ne, A, ICNTL)
%
%   Chooses a pivot sequence for the multifrontal LDL' factorization of the
%   symmetric matrix A, with 1x1 pivots and structured 2x2 pivots on zero
%   diagonal blocks (tile: one zero diagonal entry, oxo: two), builds and
%   amalgamates the assembly tree and forecasts the storage and the work of
%   the factorization.  Only the pattern of A on and below the diagonal is
%   read, column by column.
%
%   Arguments
%     ne     number of entries of A on and below the diagonal, for example
%            nnz(tril(A)); truncated toward zero.  A larger ne adds ignored
%            entries (status 1); a smaller one is an error.
%     A      square sparse double matrix.
%     ICNTL  optional vector of 7 integer controls (defaults 6 6 1 0 5 5 4):
%            ICNTL(4) > 1 limits the 2x2 pivot search to that many rows
%            (1 asks for a given order, which cannot be passed from here:
%            status -5); ICNTL(5) block size of the factorization's update;
%            ICNTL(6) nemin, nodes with fewer pivots are amalgamated.
%
%   Outputs (all four must be requested)
%     keep     analysis record, 5n+ne+2 values: pivot order, entries per
%              pivot, node of each variable (negative for the zero-diagonal
%              part of tile and oxo nodes), node costs, fathers, the number
%              of ignored entries and of nodes, and the entry map.
%     jcn      the ne column indices as rewritten by the analysis (0 for an
%              ignored entry).
%     status   0 success; 1 entries out of range were ignored (ne larger
%              than the lower triangle); 4 structurally singular; 3, 5, 6, 7
%              sums of the warnings 1, 2 (duplicates) and 4; -1 n < 1;
%              -2 ne < 1; -5 / -6 bad given order.
%     details  0: [La Liw], the forecast lengths of the real and integer
%              factor arrays (duplicates: [La Liw duplicates]);
%              1: ignored entries; 3: [ignored duplicates]; 4: variables
%              that cannot be pivoted; 5: [ignored unpivotable];
%              6: [duplicates unpivotable]; 7: all three; -5, -6: the
%              offending position; otherwise empty.
%
%   Errors
%     "ldlanalyse requires at least 2 input arguments"
%     "ldlanalyse requires 4 output arguments"
%     "ldlanalyse accepts at most 3 input arguments"
%     "ldlanalyse: ICNTL requires 7 parameters"
%     "ldlanalyse: ICNTL must be a full real double vector"
%     "ldlanalyse:  A must be sparse"     "ldlanalyse:  A must be square"
%     "ldlanalyse:  A must be a double matrix"
%     "ldlanalyse: ne must be a finite non-negative scalar"
%     "ldlanalyse:  A is too large"       5n+2 does not fit 32-bit indices
%     "ldlanalyse:  A has an invalid sparse structure"
%     "ldlanalyse: ne is too large"
%     "ldlanalyse: ne is smaller than the number of entries in the lower
%      triangle of A"
%     "ldlanalyse: ne exceeds the number of entries in the lower triangle
%      of A by more than n(n+1)/2"     refused from the sizes at once
%
%   Example
%     H = gallery('tridiag', 4);  B = sparse([1 0 1 0; 0 1 0 1]);
%     K = [H B'; B sparse(2, 2)];
%     [keep, jcn, status, details] = ldlanalyse(nnz(tril(K)), K);
%     Lsymb = ldlsymb(keep, jcn, status, details);
%     [a, iw, st] = ldlnumeric(K, Lsymb);
%
%   See also LDLSYMB, LDLNUMERIC, LDLSUBST.
