%PERMFILL  Fill-reducing ordering by multiple minimum degree.
%
%   perm = permfill(X)
%
%   X     square sparse matrix.  Only its pattern is read (values, a complex
%         part and a stored diagonal are ignored).  The pattern must be
%         structurally symmetric -- both triangles stored -- with no row
%         index repeated in a column.
%   perm  n-by-1 column of doubles, a permutation of 1:n: the Cholesky
%         factor of X(perm,perm) suffers little fill.  For n = 0 it is a
%         0-by-1 column.  Arguments after X are ignored.
%
%   The ordering is the multiple minimum degree method (Liu, 1985) with
%   exact external degrees, mass elimination and a stage tolerance of 0.
%   The order of row indices inside each column breaks ties and so can
%   change the result; storing the diagonal or not changes nothing.
%
%   Errors (texts exact):
%     "permfill requires 1 input argument."     no argument
%     "permfill generates 1 output argument."   more than one output
%     "Input matrix must be sparse"             X is not sparse
%     "X should be square."                     X is not square
%     "X is too large for 32-bit indices"       n > 536870911 or too many
%                                               entries for 32-bit indices
%     "X has an invalid sparse structure"       corrupt column starts (not
%                                               rising from 0, or past the
%                                               array's room) or row indices
%     "X must be structurally symmetric with no repeated entries."
%
%   Example:
%     X = spdiags(ones(5,3), -1:1, 5, 5);   % the path 1-2-3-4-5
%     perm = permfill(X)                     % gives [5 1 4 2 3]'
%     T = spdiags([-ones(30,1) 2*ones(30,1) -ones(30,1)], -1:1, 30, 30);
%     A = kron(T, speye(30)) + kron(speye(30), T);   % 30x30 grid Laplacian
%     p = permfill(A);
%     nnz(chol(A(p,p))) < nnz(chol(A))      % far less fill
%
%   See also STRUCTPLAN, AMD, SYMAMD.
